// A receiver that runs in a child process: the core and the plug-in live in the child, the
// front end in the parent drives it through this class and survives whatever the plug-in
// does. A plug-in that dies of a signal (in the system loader or in its own code), or that
// stays in one of its entry points longer than the hang limit, ends the child only; the
// parent hears one event::Crashed and can start the plug-in again.
//
// Calls come from one thread at a time (a front end with several threads guards this object
// with a mutex of its own, or gives it to one driver thread). Events arrive at the sink on
// the calling thread, inside the call that caused them, in the order the core made them,
// and then the supervisor's own: event::Frame (streamFrames: a frame the child published,
// its pixels moved to the sink) and event::Crashed. A sink must not call back into this
// object, except interrupt().
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/supervisor/sandbox.h"
#include "emulator/types/crash.h"
#include "emulator/types/event.h"
#include "emulator/types/image.h"
#include "emulator/types/plugin_identity.h"
#include "emulator/types/result.h"
#include "emulator/types/settings.h"

namespace emu {

struct SupervisorOptions {
  Settings settings;  // the child's receiver is made with these
  // Longest time one entry point may run (wall clock) before the child is killed; zero: no limit.
  std::chrono::milliseconds hangLimit{5000};
  // Publish frames as syncs happen (a screen that shows them): while the parent is still
  // busy with one frame the child skips later ones, but the last sync of every call always
  // arrives before the call returns.
  bool streamFrames = false;
  supervision::SandboxOptions sandbox;  // what confines the child (sandbox.h)
};

class SupervisedReceiver {
 public:
  // Forks the zygote that will fork each child (see zygote.h): make this object early, and
  // once; `options` are what every child gets.
  explicit SupervisedReceiver(SupervisorOptions options);
  ~SupervisedReceiver();  // stop(), without telling the sink
  SupervisedReceiver(const SupervisedReceiver&) = delete;
  SupervisedReceiver& operator=(const SupervisedReceiver&) = delete;

  void setSink(EventSink* sink);  // null: nobody hears

  // Starts a fresh child that checks and loads `plugin`, calls __TAP_Init_ and TAP_Main;
  // what TAP_Main returned, or the refusal or the crash line. A child still running is
  // stopped first, so this is also the restart.
  Expected<int32_t> start(const std::filesystem::path& plugin);

  // `ticks` ticks on the child's clock, each with its idle events; paced 100 a second on
  // the real clock. Returns early when the plug-in ends, crashes or interrupt() is called.
  // The ticks actually run.
  uint32_t run(uint32_t ticks);
  // One key event; what the handler returned (the code itself when no plug-in runs).
  uint32_t key(uint32_t code);
  // Moves the virtual clock without events (TAP_GetTick jumps).
  void advance(uint32_t ticks);
  // The screen as of the last TAP_Osd_Sync (the live picture when no plug-in runs).
  Image frame();

  // Ends the plug-in as if it had left (event::Exited) and then the child; a child that does
  // not answer within a second is killed. Nothing happens when no child runs.
  void stop();

  // Any thread, and signal handlers: the call in progress (or the next one) returns at the
  // next tick boundary; a child stuck in an entry point is killed (no crash: it was asked).
  void interrupt();

  // The protections the sandbox cannot give on this machine, in words (none when it is off).
  // With --sandbox require, start() refuses while any is missing.
  const std::vector<std::string>& missingProtections() const;

  bool running() const;                                // a child with a loaded plug-in
  uint32_t now() const;                                // the tick of the last thing heard
  const std::optional<PluginIdentity>& identity() const;  // of the plug-in last started
  const std::optional<Crash>& crash() const;           // how the last child ended, if it crashed
  int32_t svcType() const;                             // the live channel, as last heard
  int32_t svcNum() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace emu
