// The web front end's hold on the receiver: a supervised receiver (the core and the
// plug-in in a child process, so that the server outlives a plug-in that crashes or
// hangs) driven from a thread of its own, the receiver's one event thread; every request
// reaches it as a command queued for that thread. While the clock runs the thread delivers
// a tick every 10 ms (at 1x; 0.25x to 4x, or as fast as the plug-in goes) and takes
// commands between ticks as soon as they arrive; while it is paused (from the start with
// --virtual-clock) time moves only by advance(). A long advance runs in slices, so that
// other commands are carried out between them.
//
// A key can be held: the receiver repeats it as a remote control does, first after
// kRepeatDelay ticks, then every kRepeatEvery, until it is released.
//
// Each start of the plug-in gets a fresh child whose clock starts at 0, so the session
// recorded since then replays from a fresh start of `receiver-emu run`.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "emulator/supervisor/supervised_receiver.h"
#include "emulator/frontends/web/event_hub.h"
#include "emulator/frontends/web/frame_store.h"
#include "emulator/types/crash.h"
#include "emulator/types/plugin_identity.h"

namespace emu::web {

struct HostOptions {
  std::filesystem::path plugin;
  SupervisorOptions supervision;  // the receiver's settings (disk, system id, remote type...)
  std::filesystem::path diskRoot;  // where the sounds the plug-in starts are found
  bool virtualClock = false;      // the clock starts paused: time moves only by advance()
};

constexpr uint32_t kRepeatDelay = 50;   // ticks from pressing a held key to its first repeat
constexpr uint32_t kRepeatEvery = 10;   // ticks between its repeats
constexpr uint32_t kLongestHold = 6000; // a key held down longer is released

// How the receiver's clock moves.
struct Pace {
  bool paused = false;
  double speed = 1;      // ticks at 100 a second times this, 0.25 to 4
  bool fastest = false;  // as fast as the plug-in runs, on no real clock
  bool operator==(const Pace&) const = default;
};

// Why a command was not carried out.
struct Refusal {
  enum Kind { kNotRunning, kAlreadyRunning, kClockRunning, kPluginRefused, kBadScript, kCancelled } kind;
  std::string message;
};

struct SoundStarted {
  uint32_t tick;
  std::string file;  // as the plug-in opened it
  std::string path;  // its place on the receiver's disk
};

struct HostState {
  bool running = false;
  std::optional<PluginIdentity> identity;
  std::optional<int32_t> mainResult;  // what TAP_Main returned at the last start
  std::optional<Crash> crash;         // how the plug-in ended, if it crashed or hung
  uint32_t tick = 0;
  int32_t svcType = 0, svcNum = 0;    // the live channel
  std::vector<SoundStarted> sounds;  // since the last start, in order
  uint64_t frame = 0;                // number of the newest published frame
  Pace pace;
};

class ReceiverHost {
 public:
  ReceiverHost(HostOptions options, EventHub& events, FrameStore& frames);
  ~ReceiverHost();  // stops the thread; the plug-in is unloaded
  ReceiverHost(const ReceiverHost&) = delete;
  ReceiverHost& operator=(const ReceiverHost&) = delete;

  const HostOptions& options() const { return options_; }

  // Each returns once the receiver's thread has carried it out.
  std::optional<Refusal> start(int32_t* mainResult = nullptr);
  std::optional<Refusal> stop();
  // The key, held for `holdTicks` (0: pressed once); a held key is released by the next.
  std::optional<Refusal> key(uint32_t code, uint32_t holdTicks = 0);
  void release();  // the key held, if any
  // While the clock is paused: `ticks` ticks, in slices; `cancelled` is asked between them.
  std::optional<Refusal> advance(uint32_t ticks, const std::function<bool()>& cancelled = {});
  // A runner script from a fresh start of the plug-in, with the clock paused, as
  // `receiver-emu run --virtual-clock` runs it (shot lines are skipped).
  std::optional<Refusal> replay(std::string_view script, const std::function<bool()>& cancelled = {});
  void setPace(Pace pace);
  Pace pace();
  HostState state();
  // Any thread: the command in progress (a long advance) returns at its next tick.
  void interrupt();
  std::string sessionScript();  // the keys since the last start, as a script

  // The host file of a sound the plug-in has started, by its place on the disk.
  std::optional<std::filesystem::path> soundFile(const std::string& path);

 private:
  class Core;
  void loop();
  // Runs `job` on the receiver's thread and waits for it.
  void call(std::function<void()> job);
  // Runs `ticks` in slices of calls, asking `cancelled` between them.
  std::optional<Refusal> runSliced(uint32_t ticks, const std::function<bool()>& cancelled);

  HostOptions options_;
  EventHub& events_;
  FrameStore& frames_;
  std::unique_ptr<Core> core_;  // made first; then touched only on the receiver's thread

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  Pace pace_;
  std::thread thread_;
};

}  // namespace emu::web
