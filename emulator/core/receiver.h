// The emulated receiver: it owns the services behind the plug-in interface, loads a
// plug-in, runs ticks, takes keys, and hands frames, sounds, text and the plug-in's
// start and end to a Listener. Front ends (headless runner, web page, tests) drive it.
//
// One receiver per process: the interface's function-pointer objects and the firmware
// objects are the process's, so they serve the one receiver there is. Making a second
// while one lives throws std::logic_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "emulator/api/call_log.h"
#include "emulator/loader/plugin_file.h"
#include "emulator/loader/plugin_module.h"
#include "emulator/services/channels.h"
#include "emulator/services/clock.h"
#include "emulator/services/disk.h"
#include "emulator/services/files.h"
#include "emulator/services/firmware_tables.h"
#include "emulator/services/gd_image.h"
#include "emulator/services/memory.h"
#include "emulator/services/screen.h"
#include "emulator/services/terminals.h"
#include "emulator/services/wav_player.h"
#include "emulator/types/image.h"
#include "emulator/types/listener.h"
#include "emulator/types/result.h"
#include "emulator/types/settings.h"

namespace emu {

class Receiver {
 public:
  explicit Receiver(Settings settings = {});
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  static Receiver* active();  // the receiver the interface serves, or null when there is none

  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }
  void setListener(Listener* listener);  // null: nobody listens

  // Checks the file, loads a private copy and calls __TAP_Init_ (load) and then
  // TAP_Main (start); start gives what TAP_Main returned.
  Status load(const std::filesystem::path& plugin);
  Expected<int32_t> start(const std::filesystem::path& plugin);
  Expected<int32_t> runMain();

  void tick();                  // one tick on (virtual clock), then idleEventsPerTick idle events
  uint32_t idle();              // one idle event at the present tick; the handler's result
  uint32_t key(uint32_t code);  // one key event; the handler's result
  void advance(uint32_t ticks) { clock_.advance(ticks); }
  uint32_t now() const { return clock_.now(); }
  void pace() { clock_.waitForNextTick(); }  // real clock: wait for the next of 100 ticks a second

  bool running() const { return module_.loaded(); }
  bool exited() const { return exited_; }
  void unload();  // ends the plug-in as if it had left (from inside it: once its entry point returns)
  const std::optional<PluginIdentity>& identity() const { return identity_; }
  void* symbol(const char* name) const { return module_.symbol(name); }

  // The frame a television shows now: the live video with the regions as the last
  // TAP_Osd_Sync published them. Composed when asked; valid until the next call.
  const Image& frame();
  // The regions as they are now, synced or not (for tests and tools).
  Image composeScreen();
  uint32_t composedPixel(int x, int y);  // one pixel of composeScreen(); 0 off the screen
  uint64_t syncs() const { return syncs_; }  // TAP_Osd_Sync calls so far

  Clock& clock() { return clock_; }
  Screen& screen() { return screen_; }
  GdImages& images() { return images_; }
  Channels& channels() { return channels_; }
  Disk& disk() { return disk_; }
  Files& files() { return files_; }
  WavPlayer& sounds() { return sounds_; }
  Memory& memory() { return memory_; }
  Terminals& terminals() { return terminals_; }
  FirmwareTables& firmware() { return firmware_; }
  CallLog& log() { return log_; }

  // For the interface implementations.
  void requestExit() { exitRequested_ = true; }
  void complain(std::string line) { listener_->onLog(std::move(line)); }
  void sync();
  void soundStarted(const SoundEvent& sound) { listener_->onSound(sound); }
  void print(std::string text) { listener_->onPrint(std::move(text)); }
  void terminalWrite(int pts, std::string text) { listener_->onTerminal(pts, std::move(text)); }
  void folderChanged() { firmware_.setFolder(disk_.current()); }

 private:
  // The process's one receiver slot, taken before any other member is made and given
  // back after the last is gone.
  class Claim {
   public:
    explicit Claim(Receiver* owner);
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
  };

  uint32_t deliver(uint32_t event, uint32_t param);
  void enter() {
    ++depth_;
    firmware_.enterTask();
  }
  void leave();
  void resetServices();
  void closeTerminals();

  Claim claim_{this};
  Settings settings_;
  Listener quiet_;
  Listener* listener_ = &quiet_;
  CallLog log_;
  Clock clock_;
  Screen screen_;
  GdImages images_;
  Channels channels_;
  Disk disk_{settings_};
  Files files_;
  WavPlayer sounds_;
  Memory memory_;
  Terminals terminals_{settings_};
  FirmwareTables firmware_;

  PluginModule module_;
  std::string pluginName_;
  std::optional<PluginIdentity> identity_;
  TapEntryPoints entry_{};
  int depth_ = 0;
  bool exitRequested_ = false;
  bool exited_ = false;
  Image frame_;  // reused for every composed frame
  uint64_t syncs_ = 0;
};

}  // namespace emu
