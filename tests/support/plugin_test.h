// The test fixture: a fresh receiver with a virtual clock and an empty disk of its own
// for every test, a freshly loaded private copy of a plug-in, and `heard`, the recording
// sink the receiver reports to.
//
// The fixture keeps a call log (tests/support/call_log.h): one entry per interface call the
// plug-in (or the test) makes, as Name(arg,arg,...), no spaces, no result:
//   integers    decimal, as their parameter type (signed stays signed)
//   colours     TAP_Osd_FillBox's colour as 0x + 8 upper-case hex digits
//   GdRecord*   the record's symbol name (e.g. _red_1Gd), else gd@0x...
//   strings     in double quotes; bytes outside printable ASCII (and " and \) as \xNN
//   pointers    0 when null, else ptr
// e.g. TAP_Osd_Create(0,0,720,576,0,2)  TAP_Osd_FillBox(1,0,0,720,576,0xFF101010)
//      TAP_Osd_PutGd(1,369,80,_red_1Gd,1)  TAP_Hdd_ChangeDir("/ProgramFiles")  TAP_GetTick()
//      TAP_Osd_RestoreBox(1,215,520,290,31,ptr)  TAP_MemFree(ptr)
// The plug-in's loader and file calls are logged with all their arguments: dlopen(0,257),
// dlsym(ptr,"_osdInfo"), dlerror(), dlclose(ptr), open("/dev/pts/0",1,0), write(5,ptr,4), close(5).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "emulator/core/receiver.h"
#include "tests/support/call_log.h"
#include "tools/firmware-dat/firmware_dat_file.h"

namespace plimbo::test {

// A front end that keeps everything it hears.
struct RecordingSink : emu::EventSink {
  std::vector<std::string> logs, terminals, sounds, prints, faults;  // sounds: file names, "red.wav"
  std::vector<std::string> traced;  // the calls of a trace, "TAP_GetTick() = 3"
  std::vector<std::string> order;   // every event's name, in order
  std::vector<emu::event::Sound> soundEvents;
  std::vector<int32_t> started;
  std::vector<std::pair<uint32_t, uint32_t>> keys;  // code, result
  int frames = 0, exits = 0;
  emu::event::Exited lastEnd;  // the last exit, with what the plug-in still held
  void onEvent(emu::Event event) override;
};

// This build's Plimbo.tap; empty when the build has none.
std::filesystem::path plimboPluginPath();

class PluginTest : public ::testing::Test {
 protected:
  PluginTest();
  ~PluginTest() override;

  emu::Settings& settings();                  // change before start()/load()
  const emu::Settings& settings() const;
  const std::filesystem::path& disk() const;  // this test's own disk root, empty at first
  void installDefaultDisk();                  // copies the build's default disk into disk()
  // Writes a file onto disk(): `path` is relative to the disk's root, folders are made.
  void writeDiskFile(std::string_view path, std::string_view bytes);
  // A firmware description file; without contents, one dated 24 April 2012 with the
  // record of this receiver's model and the standard remote.
  std::string firmwareFile() const;
  static std::string firmwareFile(const firmware_dat::Contents& contents) { return firmware_dat::bytes(contents); }
  // Without it the game refuses to start: a firmware description file in `folder`
  // ("" for the root).
  void installFirmwareFile(std::string_view folder = "ProgramFiles/Settings");
  static std::filesystem::path pluginPath();  // this build's Plimbo.tap

  // Loads a fresh private copy of the plug-in and calls __TAP_Init_, then (start only)
  // TAP_Main; start returns what TAP_Main returned. A load that fails is a test failure.
  int32_t start(const std::filesystem::path& plugin = pluginPath());
  void load(const std::filesystem::path& plugin = pluginPath());

  uint32_t idle();              // one idle event through the task's slot at the present tick
  uint32_t key(uint32_t code);  // one key event through the slot; the handler's result
  void advance(uint32_t ticks);  // moves the virtual clock only
  void run(uint32_t ticks);      // `ticks` times: advance 1 tick, then the idle events
  uint32_t now() const;
  bool exited() const;  // the plug-in called TAP_Exit and has been unloaded

  std::vector<std::string> calls(std::string_view prefix = {}) const;  // log entries with prefix
  void clearLog();
  uint32_t pixel(int x, int y) const;  // the composed 720x576 screen as it is now
  emu::Image screen() const;
  const std::vector<std::string>& soundsStarted() const { return heard.sounds; }  // "red.wav", ...

  template <class T>
  T* sym(const char* name) const {
    void* address = receiver_->symbol(name);
    if (!address) ADD_FAILURE() << "the loaded plug-in has no symbol " << name;
    return reinterpret_cast<T*>(address);
  }

  emu::Receiver& receiver();

  RecordingSink heard;

 private:
  std::filesystem::path disk_;
  std::unique_ptr<emu::Receiver> receiver_;
  CallLog log_;
};

}  // namespace plimbo::test
