// The web front end's hold on the receiver: a supervised receiver (the core and the
// plug-in in a child process, so that the server outlives a plug-in that crashes or
// hangs) driven from a thread of its own, the receiver's one event thread; every request
// reaches it as a command queued for that thread. On the live clock the thread delivers a tick every 10 ms and takes commands
// between ticks as soon as they arrive; on the virtual clock time moves only by advance().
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
#include <thread>
#include <vector>

#include "emulator/supervisor/supervised_receiver.h"
#include "emulator/frontends/web/event_hub.h"
#include "emulator/frontends/web/frame_store.h"
#include "emulator/types/crash.h"
#include "emulator/types/plugin_identity.h"
#include "emulator/types/result.h"

namespace emu::web {

struct HostOptions {
  std::filesystem::path plugin;
  SupervisorOptions supervision;  // the receiver's settings (disk, system id, remote type...)
  std::filesystem::path diskRoot;  // where the sounds the plug-in starts are found
  bool virtualClock = false;      // time moves only by advance()
};

// Why a command was not carried out.
struct Refusal {
  enum Kind { kNotRunning, kAlreadyRunning, kLiveClock, kPluginRefused } kind;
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
  std::optional<Refusal> key(uint32_t code);
  std::optional<Refusal> advance(uint32_t ticks);  // virtual clock only
  HostState state();
  // Any thread: the command in progress (a long advance) returns at its next tick.
  void interrupt();
  std::string sessionScript();  // the keys since the last start, as a script
  // A recording of the frames the page is shown, from now on (again, when one was
  // running); then the animated WebP of them up to the present tick, or why there is none.
  void startVideo();
  Expected<std::string> stopVideo();

  // The host file of a sound the plug-in has started, by its place on the disk.
  std::optional<std::filesystem::path> soundFile(const std::string& path);

 private:
  class Core;
  void loop();
  // Runs `job` on the receiver's thread and waits for it.
  void call(std::function<void()> job);

  HostOptions options_;
  EventHub& events_;
  FrameStore& frames_;
  std::unique_ptr<Core> core_;  // made first; then touched only on the receiver's thread

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace emu::web
