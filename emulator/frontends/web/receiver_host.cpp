#include "emulator/frontends/web/receiver_host.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <variant>

#include "emulator/frontends/common/json_events.h"
#include "emulator/frontends/common/receiver_setup.h"
#include "emulator/frontends/common/script.h"
#include "emulator/frontends/common/session_recorder.h"
#include "emulator/supervisor/supervised_receiver.h"

namespace emu::web {

using Steady = std::chrono::steady_clock;
constexpr auto kTickPeriod = std::chrono::milliseconds(10);  // 100 ticks a second
// A thread held up longer than this (a long advance, a slow plug-in) goes on from now
// instead of running the missed ticks at full speed.
constexpr uint32_t kMostTicksToCatchUp = 50;
// Ticks run in one go between commands: on the fastest clock, and in a long advance.
constexpr uint32_t kFastestSlice = 20;
constexpr uint32_t kAdvanceSlice = 100;

// The supervised receiver and what the front end keeps of its run. Lives on the
// receiver's thread, but for interrupt().
class ReceiverHost::Core final : public EventSink {
 public:
  Core(const HostOptions& options, EventHub& events, FrameStore& frames)
      : options_(options), events_(events), frames_(frames), receiver_(supervision(options)) {
    receiver_.setSink(this);
  }

  bool running() const { return receiver_.running(); }
  void interrupt() { receiver_.interrupt(); }  // any thread

  // A fresh child for each start: its clock starts at 0, and so does the session.
  std::optional<Refusal> start(int32_t* mainResult) {
    if (receiver_.running()) return Refusal{Refusal::kAlreadyRunning, "the plug-in is already running"};
    sounds_.clear();
    soundFiles_.clear();
    mainResult_.reset();
    held_.reset();
    recorder_.reset();
    Expected<int32_t> started = receiver_.start(options_.plugin);
    // Made once the new child runs: the session counts from its clock, not the last one's.
    recorder_ = std::make_unique<frontends::SessionRecorder>(options_.supervision.settings.remoteType,
                                                             [this] { return receiver_.now(); });
    settle();
    if (!started) return Refusal{Refusal::kPluginRefused, started.error()};
    mainResult_ = *started;
    if (mainResult) *mainResult = *started;
    return std::nullopt;
  }

  std::optional<Refusal> stop() {
    if (!receiver_.running()) return Refusal{Refusal::kNotRunning, "the plug-in is not running"};
    held_.reset();
    receiver_.stop();
    settle();
    return std::nullopt;
  }

  std::optional<Refusal> key(uint32_t code, uint32_t holdTicks) {
    if (!receiver_.running()) return Refusal{Refusal::kNotRunning, "the plug-in is not running"};
    held_.reset();
    receiver_.key(code);
    const uint32_t now = receiver_.now();
    if (holdTicks > kRepeatDelay) held_ = Held{code, now + kRepeatDelay, now + holdTicks};
    settle();
    return std::nullopt;
  }

  void release() { held_.reset(); }

  // Ticks with their idle events, and the repeats of a held key, until the plug-in ends.
  // Returns the ticks run.
  uint32_t run(uint32_t ticks) {
    uint32_t ran = 0;
    while (ran < ticks && receiver_.running()) {
      uint32_t step = ticks - ran;
      const uint32_t now = receiver_.now();
      if (held_) step = std::min(step, std::min(held_->nextRepeat, held_->release) - now);
      const uint32_t done = receiver_.run(step);
      ran += done;
      if (held_ && receiver_.running() && int32_t(receiver_.now() - held_->release) >= 0) {
        held_.reset();
      } else if (held_ && receiver_.running() && receiver_.now() == held_->nextRepeat) {
        receiver_.key(held_->code);
        held_->nextRepeat += kRepeatEvery;
      }
      if (done < step) break;  // ended, crashed or interrupted
    }
    settle();
    return ran;
  }

  HostState state() const {
    HostState state;
    state.running = receiver_.running();
    state.identity = receiver_.identity();
    state.mainResult = mainResult_;
    state.crash = receiver_.crash();
    state.tick = receiver_.now();
    state.svcType = receiver_.svcType();
    state.svcNum = receiver_.svcNum();
    state.sounds = sounds_;
    if (auto frame = frames_.latest()) state.frame = frame->number();
    return state;
  }

  std::string sessionScript() const {
    if (!recorder_) return {};
    const Settings& settings = options_.supervision.settings;
    std::string heading = "A session of " + options_.plugin.filename().string() + " on receiver-emu serve.\n" +
                          "Replay: receiver-emu run PLUGIN --virtual-clock --remote " +
                          std::to_string(settings.remoteType) + " --system-id " +
                          std::to_string(settings.systemId) + " --script FILE\n";
    return recorder_->script(heading);
  }

  std::optional<std::filesystem::path> soundFile(const std::string& path) const {
    auto found = soundFiles_.find(path);
    if (found == soundFiles_.end()) return std::nullopt;
    return found->second;
  }

  // The supervisor's events, on this thread, inside the call that caused them.
  void onEvent(Event event) override {
    if (auto* frame = std::get_if<event::Frame>(&event.body)) {
      synced_ = std::move(frame->image);
      return;
    }
    if (const auto* sound = std::get_if<event::Sound>(&event.body)) {
      sounds_.push_back({event.tick, sound->file, sound->diskPath});
      if (auto file = frontends::diskFile(options_.diskRoot, sound->diskPath)) soundFiles_[sound->diskPath] = *file;
    }
    if (std::holds_alternative<event::Exited>(event.body) || std::holds_alternative<event::Crashed>(event.body)) {
      ended_ = true;  // the live picture is back
    }
    if (recorder_) recorder_->onEvent(event);
    events_.publish(frontends::jsonLine(event));
  }

 private:
  static SupervisorOptions supervision(const HostOptions& options) {
    SupervisorOptions supervision = options.supervision;
    supervision.settings.virtualClock = true;  // paced by this front end on the live clock
    supervision.streamFrames = true;
    return supervision;
  }

  // After each call: the last frame the plug-in synced in it (several syncs of one tick or
  // key make one frame for the page), or, when it has ended, what the screen shows then.
  void settle() {
    if (ended_) {
      ended_ = false;
      synced_.reset();
      frames_.publish(receiver_.now(), receiver_.frame());
    } else if (synced_) {
      frames_.publish(receiver_.now(), std::move(*synced_));
      synced_.reset();
    }
  }

  const HostOptions& options_;
  EventHub& events_;
  FrameStore& frames_;
  SupervisedReceiver receiver_;
  std::unique_ptr<frontends::SessionRecorder> recorder_;
  std::vector<SoundStarted> sounds_;
  std::map<std::string, std::filesystem::path> soundFiles_;
  std::optional<int32_t> mainResult_;
  std::optional<Image> synced_;  // the newest frame of the call in progress
  struct Held {
    uint32_t code, nextRepeat, release;  // ticks
  };
  std::optional<Held> held_;  // the key held down
  bool ended_ = false;           // the plug-in ended or crashed: a frame to publish once the call is over
};

ReceiverHost::ReceiverHost(HostOptions options, EventHub& events, FrameStore& frames)
    : options_(std::move(options)),
      events_(events),
      frames_(frames),
      // Made here, before any thread of the host or the server: it forks the zygote every
      // child comes from. From now on only the receiver's thread touches it.
      core_(std::make_unique<Core>(options_, events_, frames_)),
      pace_{.paused = options_.virtualClock},
      thread_([this] { loop(); }) {}

ReceiverHost::~ReceiverHost() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  interrupt();
  wake_.notify_all();
  thread_.join();
  core_.reset();
}

void ReceiverHost::interrupt() { core_->interrupt(); }

// The period of a tick at a speed.
static Steady::duration tickPeriod(double speed) {
  return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double, std::milli>(10.0 / speed));
}

void ReceiverHost::loop() {
  auto nextTick = Steady::now() + tickPeriod(pace_.speed);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const Pace seen = pace_;  // a new pace wakes the thread too
    const auto pending = [&] { return stopping_ || !jobs_.empty() || !(pace_ == seen); };
    const bool ticking = !pace_.paused && core_->running();
    if (ticking && !pace_.fastest) {
      wake_.wait_until(lock, nextTick, pending);
    } else if (!ticking) {
      wake_.wait(lock, pending);
    }
    while (!jobs_.empty()) {  // even when stopping: a caller waits for each
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    const Pace pace = pace_;
    const auto period = tickPeriod(pace.speed);
    if (pace.paused || !core_->running()) {
      nextTick = Steady::now() + period;
      continue;
    }
    lock.unlock();
    if (pace.fastest) {
      core_->run(kFastestSlice);
      nextTick = Steady::now() + period;
    } else {
      const auto now = Steady::now();
      if (now - nextTick > period * kMostTicksToCatchUp) nextTick = now;
      for (; nextTick <= now; nextTick += period) core_->run(1);
    }
    lock.lock();
  }
}

void ReceiverHost::call(std::function<void()> job) {
  std::promise<void> done;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back([&] {
      job();
      done.set_value();
    });
  }
  wake_.notify_all();
  done.get_future().wait();
}

std::optional<Refusal> ReceiverHost::start(int32_t* mainResult) {
  std::optional<Refusal> refusal;
  call([&] { refusal = core_->start(mainResult); });
  return refusal;
}

std::optional<Refusal> ReceiverHost::stop() {
  std::optional<Refusal> refusal;
  call([&] { refusal = core_->stop(); });
  return refusal;
}

std::optional<Refusal> ReceiverHost::key(uint32_t code, uint32_t holdTicks) {
  std::optional<Refusal> refusal;
  call([&] { refusal = core_->key(code, holdTicks); });
  return refusal;
}

void ReceiverHost::release() {
  call([&] { core_->release(); });
}

std::optional<Refusal> ReceiverHost::runSliced(uint32_t ticks, const std::function<bool()>& cancelled) {
  for (uint32_t left = ticks; left > 0;) {
    const uint32_t slice = std::min(left, kAdvanceSlice);
    bool ended = false;
    call([&] { ended = !core_->running() || core_->run(slice) < slice; });
    if (ended) return std::nullopt;  // the plug-in ended or crashed on the way
    left -= slice;
    if (left > 0 && cancelled && cancelled()) return Refusal{Refusal::kCancelled, "cancelled"};
  }
  return std::nullopt;
}

std::optional<Refusal> ReceiverHost::advance(uint32_t ticks, const std::function<bool()>& cancelled) {
  std::optional<Refusal> refusal;
  call([&] {
    if (!pace().paused) {
      refusal = Refusal{Refusal::kClockRunning,
                        "the clock is running: pause it first (POST /api/clock/pause, or serve --virtual-clock)"};
    } else if (!core_->running()) {
      refusal = Refusal{Refusal::kNotRunning, "the plug-in is not running"};
    }
  });
  if (refusal) return refusal;
  return runSliced(ticks, cancelled);
}

std::optional<Refusal> ReceiverHost::replay(std::string_view text, const std::function<bool()>& cancelled) {
  const auto parsed = frontends::parseScript(text, options_.supervision.settings.remoteType);
  if (const auto* error = std::get_if<frontends::ScriptError>(&parsed)) {
    return Refusal{Refusal::kBadScript, "line " + std::to_string(error->line) + ": " + error->message};
  }
  std::optional<Refusal> refusal;
  call([&] {
    {
      std::lock_guard lock(mutex_);
      pace_.paused = true;
    }
    if (core_->running()) core_->stop();
    refusal = core_->start(nullptr);
  });
  if (refusal) return refusal;
  for (const frontends::Command& command : std::get<frontends::Script>(parsed)) {
    if (const auto* key = std::get_if<frontends::KeyCommand>(&command.action)) {
      refusal = this->key(key->code);
    } else if (const auto* wait = std::get_if<frontends::WaitCommand>(&command.action)) {
      refusal = runSliced(wait->ticks, cancelled);
    } else if (std::holds_alternative<frontends::QuitCommand>(command.action)) {
      break;
    }
    if (refusal && refusal->kind == Refusal::kNotRunning) return std::nullopt;  // the script ended it
    if (refusal) return refusal;
  }
  return std::nullopt;
}

void ReceiverHost::setPace(Pace pace) {
  {
    std::lock_guard lock(mutex_);
    pace_ = pace;
  }
  wake_.notify_all();
}

Pace ReceiverHost::pace() {
  std::lock_guard lock(mutex_);
  return pace_;
}

HostState ReceiverHost::state() {
  HostState state;
  call([&] { state = core_->state(); });
  state.pace = pace();
  return state;
}

std::string ReceiverHost::sessionScript() {
  std::string script;
  call([&] { script = core_->sessionScript(); });
  return script;
}

std::optional<std::filesystem::path> ReceiverHost::soundFile(const std::string& path) {
  std::optional<std::filesystem::path> file;
  call([&] { file = core_->soundFile(path); });
  return file;
}

}  // namespace emu::web
