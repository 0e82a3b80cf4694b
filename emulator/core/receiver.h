// The emulated receiver: it owns the services behind the plug-in interface, loads a
// plug-in, runs ticks, takes keys, and hands frames, sounds, text and the plug-in's
// start and end to an EventSink as events. Front ends (headless runner, web page, tests) drive it.
//
// One receiver per process: the interface's function-pointer objects and the firmware
// objects are the process's, so they serve the one receiver there is. Making a second
// while one lives throws std::logic_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "emulator/api/call_trace.h"
#include "emulator/loader/plugin_file.h"
#include "emulator/loader/plugin_module.h"
#include "emulator/services/services.h"
#include "emulator/types/entry_watch.h"
#include "emulator/types/image.h"
#include "emulator/types/event.h"
#include "emulator/types/plugin_identity.h"
#include "emulator/types/result.h"
#include "emulator/types/settings.h"

namespace emu {

class Receiver {
 public:
  explicit Receiver(Settings settings = {});
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  Settings& settings() { return services_.settings; }
  const Settings& settings() const { return services_.settings; }
  void setSink(EventSink* sink) { services_.setSink(sink); }     // null: nobody hears
  void setEntryWatch(EntryWatch* watch) { watch_ = watch; }  // null: nobody watches

  // Checks the file, loads a private copy and calls __TAP_Init_ (load) and then
  // TAP_Main (start); start gives what TAP_Main returned.
  Status load(const std::filesystem::path& plugin);
  Expected<int32_t> start(const std::filesystem::path& plugin);
  Expected<int32_t> runMain();

  void tick();                  // one tick on (virtual clock), then idleEventsPerTick idle events
  uint32_t idle();              // one idle event at the present tick; the handler's result
  uint32_t key(uint32_t code);  // one key event; the handler's result
  void advance(uint32_t ticks) { services_.clock.advance(ticks); }
  uint32_t now() const { return services_.clock.now(); }
  void pace() { services_.clock.waitForNextTick(); }  // real clock: wait for the next of 100 ticks a second

  bool running() const { return module_.loaded(); }
  bool exited() const { return exited_; }
  void unload();  // ends the plug-in as if it had left (from inside it: once its entry point returns)
  const std::optional<PluginIdentity>& identity() const { return identity_; }
  void* symbol(const char* name) const { return module_.symbol(name); }

  // The frame a television shows now: the live video with the regions as the last
  // TAP_Osd_Sync published them. Composed when asked, once for each sync (or change of
  // channel); valid until the next call.
  const Image& frame();
  // The regions as they are now, synced or not (for tests and tools).
  Image composeScreen();
  uint32_t composedPixel(int x, int y);  // one pixel of composeScreen(); 0 off the screen
  uint64_t syncs() const { return services_.syncs(); }  // TAP_Osd_Sync calls so far

  Clock& clock() { return services_.clock; }
  Screen& screen() { return services_.screen; }
  GdImages& images() { return services_.images; }
  Channels& channels() { return services_.channels; }
  Disk& disk() { return services_.disk; }
  Files& files() { return services_.files; }
  WavPlayer& sounds() { return services_.sounds; }
  Memory& memory() { return services_.memory; }
  Terminals& terminals() { return services_.terminals; }
  FirmwareTables& firmware() { return services_.firmware; }

 private:
  // One event to the handler in the task's slot; `returned` when the outermost entry point
  // has returned, after which the caller lets a TAP_Exit made in it take effect.
  uint32_t deliver(uint32_t event, uint32_t param, EntryPoint entry, bool& returned);
  void enter(EntryPoint entry, uint32_t argument = 0) {
    if (depth_++ == 0 && watch_) watch_->entering(entry, argument);
    services_.firmware.enterTask();
  }
  void leave() {
    if (leaveCode()) endIfAsked();
  }
  bool leaveCode();   // true when the outermost entry point has returned
  void endIfAsked();  // a TAP_Exit made inside the plug-in's code takes effect
  void closeTerminals();

  Services services_;  // first made, last gone: it holds the process's one receiver slot
  std::optional<CallTrace> trace_;  // with Settings::traceCalls, from the first load on
  EntryWatch* watch_ = nullptr;
  PluginModule module_;
  std::string pluginName_;
  std::optional<PluginIdentity> identity_;
  TapEntryPoints entry_{};
  int depth_ = 0;
  bool exited_ = false;
  Image frame_;  // reused for every composed frame
  uint64_t framePublication_ = 0, framePicture_ = 0;  // what frame_ was composed of
};

}  // namespace emu
