#include "emulator/frontends/web/receiver_host.h"

#include <chrono>
#include <future>
#include <map>
#include <variant>

#include "emulator/frontends/common/json_events.h"
#include "emulator/frontends/common/receiver_setup.h"
#include "emulator/frontends/common/session_recorder.h"
#include "emulator/frontends/common/video_recorder.h"
#include "emulator/supervisor/supervised_receiver.h"

namespace emu::web {

using Steady = std::chrono::steady_clock;
constexpr auto kTickPeriod = std::chrono::milliseconds(10);  // 100 ticks a second
// A thread held up longer than this (a long advance, a slow plug-in) goes on from now
// instead of running the missed ticks at full speed.
constexpr uint32_t kMostTicksToCatchUp = 50;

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
    recorder_ = std::make_unique<frontends::SessionRecorder>(options_.supervision.settings.remoteType,
                                                             [this] { return receiver_.now(); });
    Expected<int32_t> started = receiver_.start(options_.plugin);
    settle();
    if (!started) return Refusal{Refusal::kPluginRefused, started.error()};
    mainResult_ = *started;
    if (mainResult) *mainResult = *started;
    return std::nullopt;
  }

  std::optional<Refusal> stop() {
    if (!receiver_.running()) return Refusal{Refusal::kNotRunning, "the plug-in is not running"};
    receiver_.stop();
    settle();
    return std::nullopt;
  }

  std::optional<Refusal> key(uint32_t code) {
    if (!receiver_.running()) return Refusal{Refusal::kNotRunning, "the plug-in is not running"};
    receiver_.key(code);
    settle();
    return std::nullopt;
  }

  // Ticks with their idle events, until the plug-in ends.
  void run(uint32_t ticks) {
    if (!receiver_.running()) return;
    receiver_.run(ticks);
    settle();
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

  void startVideo() { video_ = std::make_unique<frontends::VideoRecorder>(frontends::VideoOptions{}); }
  Expected<std::string> stopVideo() {
    if (!video_) return Error{"no video is being recorded"};
    Expected<std::string> bytes = video_->assemble(receiver_.now());
    video_.reset();
    return bytes;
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
      show(receiver_.frame());
    } else if (synced_) {
      show(std::move(*synced_));
      synced_.reset();
    }
  }

  void show(Image frame) {
    if (video_) video_->add(frame, receiver_.now());
    frames_.publish(receiver_.now(), std::move(frame));
  }

  const HostOptions& options_;
  EventHub& events_;
  FrameStore& frames_;
  SupervisedReceiver receiver_;
  std::unique_ptr<frontends::SessionRecorder> recorder_;
  std::unique_ptr<frontends::VideoRecorder> video_;  // while the page records
  std::vector<SoundStarted> sounds_;
  std::map<std::string, std::filesystem::path> soundFiles_;
  std::optional<int32_t> mainResult_;
  std::optional<Image> synced_;  // the newest frame of the call in progress
  bool ended_ = false;           // the plug-in ended or crashed: a frame to publish once the call is over
};

ReceiverHost::ReceiverHost(HostOptions options, EventHub& events, FrameStore& frames)
    : options_(std::move(options)),
      events_(events),
      frames_(frames),
      // Made here, before any thread of the host or the server: it forks the zygote every
      // child comes from. From now on only the receiver's thread touches it.
      core_(std::make_unique<Core>(options_, events_, frames_)),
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

void ReceiverHost::loop() {
  auto nextTick = Steady::now() + kTickPeriod;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const bool paced = !options_.virtualClock && core_->running();
    if (paced) {
      wake_.wait_until(lock, nextTick, [&] { return stopping_ || !jobs_.empty(); });
    } else {
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    }
    while (!jobs_.empty()) {  // even when stopping: a caller waits for each
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    if (!paced) {
      nextTick = Steady::now() + kTickPeriod;
      continue;
    }
    lock.unlock();
    const auto now = Steady::now();
    if (now - nextTick > kTickPeriod * kMostTicksToCatchUp) nextTick = now;
    for (; nextTick <= now; nextTick += kTickPeriod) core_->run(1);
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

std::optional<Refusal> ReceiverHost::key(uint32_t code) {
  std::optional<Refusal> refusal;
  call([&] { refusal = core_->key(code); });
  return refusal;
}

std::optional<Refusal> ReceiverHost::advance(uint32_t ticks) {
  if (!options_.virtualClock) {
    return Refusal{Refusal::kLiveClock, "the clock is live: advance needs receiver-emu serve --virtual-clock"};
  }
  std::optional<Refusal> refusal;
  call([&] {
    if (!core_->running()) {
      refusal = Refusal{Refusal::kNotRunning, "the plug-in is not running"};
      return;
    }
    core_->run(ticks);
  });
  return refusal;
}

HostState ReceiverHost::state() {
  HostState state;
  call([&] { state = core_->state(); });
  return state;
}

std::string ReceiverHost::sessionScript() {
  std::string script;
  call([&] { script = core_->sessionScript(); });
  return script;
}

void ReceiverHost::startVideo() {
  call([&] { core_->startVideo(); });
}

Expected<std::string> ReceiverHost::stopVideo() {
  std::optional<Expected<std::string>> video;
  call([&] { video.emplace(core_->stopVideo()); });
  return std::move(*video);
}

std::optional<std::filesystem::path> ReceiverHost::soundFile(const std::string& path) {
  std::optional<std::filesystem::path> file;
  call([&] { file = core_->soundFile(path); });
  return file;
}

}  // namespace emu::web
