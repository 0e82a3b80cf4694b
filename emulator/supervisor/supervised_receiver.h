// A receiver that runs in a child process: the core and the plug-in live in the child, the
// front end in the parent drives it through this class and survives whatever the plug-in
// does. A plug-in that dies of a signal (in the system loader or in its own code), or that
// stays in one of its entry points longer than the hang limit, ends the child only; the
// parent hears one Crash and can start the plug-in again.
//
// Calls come from one thread at a time (a front end with several threads guards this object
// with a mutex of its own, or gives it to one driver thread). Listener calls arrive on the
// calling thread, inside the call that caused them, in the order the core made them; a
// listener must not call back into this object, except interrupt() and latestFrame().
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/types/image.h"
#include "emulator/types/listener.h"
#include "emulator/types/result.h"
#include "emulator/types/settings.h"
#include "emulator/loader/plugin_file.h"
#include "emulator/supervisor/plugin_symbols.h"

namespace emu {

// How a child ended that nobody asked to end.
struct Crash {
  enum class Cause {
    Signal,  // the child died of a signal: the plug-in (or the loader on its file) crashed
    Hang,    // one entry point ran longer than the hang limit; the child was killed
    Exit,    // the child's process ended by itself (the plug-in called the C library's exit)
    Broken,  // the child sent something that is not a message; it was killed
  };
  Cause cause = Cause::Signal;
  int signal = 0;              // Signal: its number; Exit: the exit status
  uint32_t tick = 0;           // the receiver's tick when the entry point was called
  std::string where;           // "loading", "__TAP_Init_", "TAP_Main", "TAP_EventHandler (idle)",
                               // "TAP_EventHandler (key 0x1001e)", or "" between entry points
  // Signal, when the child's handler saw it: the faulting address (for a fault the system
  // raised), the program counter, and the plug-in's frames, innermost (the program
  // counter's, when it lies in the plug-in) first, named when the file has the names.
  std::optional<uint64_t> address;
  std::optional<uint64_t> pc;
  std::optional<uint64_t> pcOffset;  // the pc as an offset in the plug-in file, when it lies there
  std::string plugin;              // the plug-in file's name, which the offsets are in
  std::vector<CodePlace> backtrace;
  std::string line;            // all of it in one line, e.g. "the plug-in crashed at tick 120
                               // in TAP_EventHandler (idle): SIGSEGV (Segmentation fault) at
                               // address 0x0, pc Rogue.tap+0x1234 in crash (rogue.cpp:34)"
};

// The cause in one word, as the event lines and the web API give it.
constexpr const char* causeName(Crash::Cause cause) {
  constexpr const char* kNames[] = {"signal", "hang", "exit", "broken"};
  return kNames[size_t(cause)];
}

// A Listener that also hears what only the supervisor knows.
class SupervisorListener : public Listener {
 public:
  // A frame the child published (streamFrames on): the screen as of TAP_Osd_Sync number
  // `sync`. While the parent is still busy with one frame the child skips later ones, but
  // the last sync of every call always arrives before the call returns.
  virtual void onFrame(const Image& frame, uint64_t sync) { (void)frame, (void)sync; }
  // The child ended without being asked; the plug-in is gone (no onExited).
  virtual void onCrash(const Crash& crash) { (void)crash; }
};

struct SupervisorOptions {
  Settings settings;  // the child's receiver is made with these
  // Longest time one entry point may run (wall clock) before the child is killed; zero: no limit.
  std::chrono::milliseconds hangLimit{5000};
  bool streamFrames = false;  // publish frames as syncs happen (a screen that shows them)
  bool everyFrame = false;    // with streamFrames: the child waits for the parent to take each
                              // frame, so that none is skipped (a recording)
  bool announce = false;      // each child says its process id on stderr, for a debugger
  bool coreDump = false;      // a child that dies of a signal leaves a core file
};

class SupervisedReceiver {
 public:
  // Forks the zygote that will fork each child (see zygote.h): make this object early, and
  // once; `options` are what every child gets.
  explicit SupervisedReceiver(SupervisorOptions options);
  ~SupervisedReceiver();  // stop(), without telling the listener
  SupervisedReceiver(const SupervisedReceiver&) = delete;
  SupervisedReceiver& operator=(const SupervisedReceiver&) = delete;

  void setListener(SupervisorListener* listener);  // null: nobody listens

  // Starts a fresh child that checks and loads `plugin`, calls __TAP_Init_ and TAP_Main;
  // what TAP_Main returned, or the refusal or the crash line. A child still running is
  // stopped first, so this is also the restart.
  Expected<int32_t> start(const std::filesystem::path& plugin);

  // `ticks` ticks on the child's clock, each with its idle events; paced 100 a second on
  // the real clock. Returns early when the plug-in ends, crashes or interrupt() is called.
  // After the plug-in has ended the child's clock still runs, with no events. The ticks
  // actually run.
  uint32_t run(uint32_t ticks);
  // One key event; what the handler returned (the code itself when no plug-in runs).
  uint32_t key(uint32_t code);
  // Moves the virtual clock without events (TAP_GetTick jumps).
  void advance(uint32_t ticks);
  // The screen as of the last TAP_Osd_Sync (the live picture when no plug-in runs).
  Image frame();

  // Ends the plug-in as if it had left (onExited) and then the child; a child that does
  // not answer within a second is killed. Nothing happens when no child runs.
  void stop();

  // Any thread, and signal handlers: the call in progress (or the next one) returns at the
  // next tick boundary; a child stuck in an entry point is killed (no onCrash: it was asked).
  void interrupt();

  bool running() const;                                // a child with a loaded plug-in
  uint32_t now() const;                                // the tick of the last thing heard
  const std::optional<PluginIdentity>& identity() const;  // of the plug-in last started
  const std::optional<Crash>& crash() const;           // how the last child ended, if it crashed
  int32_t svcType() const;                             // the live channel, as last heard
  int32_t svcNum() const;

  // Any thread: a copy of the newest frame published so far (streamFrames) and its sync
  // number; nothing when none has been published.
  std::optional<std::pair<Image, uint64_t>> latestFrame() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace emu
