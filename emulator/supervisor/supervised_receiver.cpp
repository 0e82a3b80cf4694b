#include "emulator/supervisor/supervised_receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "emulator/supervisor/child.h"
#include "emulator/supervisor/shared_page.h"
#include "emulator/supervisor/watchdog.h"
#include "emulator/supervisor/wire.h"
#include "emulator/supervisor/zygote.h"
#include "emulator/types/entry_watch.h"

namespace emu {

using supervision::SharedPage;
using supervision::SharedState;
using supervision::steadyMilliseconds;
using wire::kKind;
using wire::Reply;
using ReplyMessage = wire::Reader<Reply>::Message;

namespace {

constexpr uint32_t kWatchMs = 20;             // how often a waiting parent looks at the child
constexpr uint32_t kInterruptGraceMs = 250;   // an interrupted entry point gets this long
constexpr uint32_t kStopGraceMs = 1000;       // a stopped child gets this long to go

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", unsigned(value));
  return text;
}

// Where the child was, in words, from what it wrote last.
std::string place(uint32_t entry, uint32_t argument) {
  // The value comes from memory the plug-in can overwrite, so an unknown one falls to the default
  // and reads as between calls.
  switch (EntryPoint(entry)) {
    case EntryPoint::Loading:
      return "the system loader";
    case EntryPoint::Init:
      return "__TAP_Init_";
    case EntryPoint::Main:
      return "TAP_Main";
    case EntryPoint::IdleEvent:
      return "TAP_EventHandler (idle)";
    case EntryPoint::KeyEvent:
      return "TAP_EventHandler (key " + hex(argument) + ")";
    default:
      return "";
  }
}

std::string signalName(int signal) {
  // Both lookups give null for a number the C library does not know, and the name then falls back
  // to "signal N".
  const char* abbreviation = sigabbrev_np(signal);
  const char* description = sigdescr_np(signal);
  std::string name = abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
  if (description) name += std::string(" (") + description + ")";
  return name;
}

// Whole seconds are shortened and the rest stays exact: 5000 gives "5 s", 1500 gives "1500 ms".
std::string seconds(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

}  // namespace

struct SupervisedReceiver::Impl {
  explicit Impl(SupervisorOptions o) : options(std::move(o)) {
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
    missing = supervision::missingProtections(options.sandbox);
    zygote.emplace(&serveChild, this);  // last: it copies all of the above
  }

  // In a child forked by the zygote, with the zygote's copy of this object.
  static void serveChild(void* context, int fd, const char* plugin) {
    auto* self = static_cast<Impl*>(context);
    // The options are the zygote's copy, but the page is the same memory the parent sees.
    supervision::serveAsChild(fd, self->page, self->options, plugin);
  }

  SupervisorOptions options;
  std::vector<std::string> missing;  // protections this machine cannot give
  SharedPage page;
  EventSink* sink = nullptr;
  int wake[2] = {-1, -1};  // interrupt() wakes a waiting parent through this pipe
  std::atomic<bool> interrupted{false};
  std::atomic<uint32_t> interruptedAtMs{0};

  pid_t pid = -1;
  int fd = -1;
  wire::Reader<Reply> reader;
  bool stopping = false;  // the parent asked the child to go: its end is no crash
  std::optional<uint32_t> deadlineMs;  // a stopping child is killed when this passes
  uint32_t askedAtMs = 0, requestMs = 0;  // when the request went, how long it may take
  uint32_t heardAtMs = 0, silenceMs = 0;  // the last message (or the request), the longest silence
  uint32_t excusedMs = 0;                 // all the time spent in the sink, so far
  uint32_t excusedAtAsk = 0, excusedAtEntry = 0, enteredSeen = 0;

  uint32_t tick = 0;
  bool loaded = false;
  int32_t svcType = 0, svcNum = 0;
  std::optional<PluginIdentity> identity;
  std::optional<Crash> crash;

  // Declared last, so it is destroyed first, while the members its callback uses still exist.
  std::optional<supervision::Zygote> zygote;

  bool alive() const { return pid > 0; }

  // What a gone child leaves: its process reaped, its socket closed and, when nobody
  // asked it to go, a crash reported.
  void childGone(std::optional<Crash::Cause> killedFor) {
    SharedState& state = page.state();
    const uint32_t entry = state.entry.load(std::memory_order_acquire);
    const uint32_t argument = state.argument.load(std::memory_order_relaxed);
    const uint32_t entryTick = entry ? state.tick.load(std::memory_order_relaxed) : tick;
    // A child that closed its end but lives on has no more to say: killed after the grace.
    const std::optional<int> reaped = zygote->reap(pid, killedFor ? 0 : kStopGraceMs);
    const int status = reaped.value_or(0);
    ::close(fd);
    fd = -1;
    pid = -1;
    reader = {};
    loaded = false;
    const bool asked = stopping || interrupted.load();
    stopping = false;
    if (asked) return;

    Crash c;
    c.tick = tick = entryTick;
    c.where = place(entry, argument);
    const std::string in = c.where.empty() ? " between the plug-in's calls" : " in " + c.where;
    const std::string at = " at tick " + std::to_string(c.tick) + in;
    if (!reaped) {  // the child went with the process that forked it
      c.cause = Crash::Cause::Signal;
      c.signal = SIGKILL;
      c.line = "the receiver's zygote process " + zygote->ended() + at + "; the plug-in went with it";
    } else if (killedFor == Crash::Cause::Hang) {
      c.cause = Crash::Cause::Hang;
      c.line = "the plug-in hung" + at + ": still running after " + seconds(options.hangLimit);
    } else if (killedFor == Crash::Cause::Broken) {
      c.cause = Crash::Cause::Broken;
      c.line = "the plug-in broke the receiver's link to its front end" + at;
    } else if (WIFSIGNALED(status)) {
      c.cause = Crash::Cause::Signal;
      c.signal = WTERMSIG(status);
      c.line = "the plug-in crashed" + at + ": " + signalName(c.signal);
    } else {
      c.cause = Crash::Cause::Exit;
      c.signal = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
      c.line = "the plug-in ended the receiver's process" + at + " (exit status " + std::to_string(c.signal) + ")";
    }
    crash = c;
    emit(event::Crashed{c});
  }

  void killChild(Crash::Cause why) {
    ::kill(pid, SIGKILL);
    childGone(why);
  }

  // True when the watchdog ended the child. The shared page says which entry point runs
  // and since when, but a plug-in may write there too: the parent's own clock, since the
  // request and since the last whole message, bounds every wait whatever the page says.
  bool watch() {
    SharedState& state = page.state();
    supervision::WatchLook look;
    look.now = steadyMilliseconds();  // first: every stamp read below is as late or later
    look.stopDeadline = deadlineMs;
    look.inEntryPoint = state.entry.load(std::memory_order_acquire) != 0;
    if (interrupted.load()) look.interruptedAt = interruptedAtMs.load();
    look.enteredAt = state.enteredAtMs.load(std::memory_order_relaxed);
    // Time the front end spent hearing the child (a slow terminal, a busy web server) is
    // not the plug-in's; the parent measures it itself.
    if (look.enteredAt != enteredSeen) {
      enteredSeen = look.enteredAt;
      excusedAtEntry = excusedMs;
    }
    look.excused = excusedMs - excusedAtEntry;
    if (options.hangLimit.count() > 0) {
      look.silenceDeadline = heardAtMs + silenceMs;
      look.requestDeadline = askedAtMs + requestMs + (excusedMs - excusedAtAsk);
    }
    switch (supervision::judge(look, kInterruptGraceMs, options.hangLimit.count())) {
      case supervision::WatchVerdict::Healthy:
        return false;
      case supervision::WatchVerdict::StopOverdue:
      case supervision::WatchVerdict::InterruptOverdue:
        killChild(Crash::Cause::Signal);  // asked for: childGone reports nothing
        return true;
      case supervision::WatchVerdict::Hung:
        killChild(Crash::Cause::Hang);
        return true;
    }
    return false;
  }

  // The longest a child may stay silent on a request of `ticks` ticks (the ticks it paces
  // on the real clock, and two entry points' worth: loading and TAP_Main come without a
  // message between), and the longest it may take in all, however much it says meanwhile
  // (every tick's idle event may run for the hang limit).
  void expect(uint32_t ticks) {
    const uint64_t limit = uint64_t(options.hangLimit.count());
    const uint64_t paced = options.settings.virtualClock ? 0 : uint64_t(ticks) * 10;
    askedAtMs = heardAtMs = steadyMilliseconds();
    excusedAtAsk = excusedMs;
    silenceMs = uint32_t(std::min<uint64_t>(paced + 2 * limit + uint64_t(supervision::kUnansweredGraceMs), INT32_MAX));
    requestMs = uint32_t(std::min<uint64_t>(paced + (ticks + 2) * limit + uint64_t(supervision::kUnansweredGraceMs), INT32_MAX));
  }

  void emit(EventBody body) {
    if (sink) sink->onEvent(Event{tick, std::move(body)});
  }

  // The frame in the shared page: its one copy in the parent. An empty picture when the
  // page holds no frame this receiver makes.
  Image takeFrame() {
    SharedState& state = page.state();
    if (state.frameWidth != uint32_t(supervision::kFrameWidth) || state.frameHeight != uint32_t(supervision::kFrameHeight)) {
      return {};
    }
    Image frame;
    frame.width = supervision::kFrameWidth;
    frame.height = supervision::kFrameHeight;
    frame.pixels.assign(page.pixels(), page.pixels() + size_t(frame.width) * size_t(frame.height));
    if (options.streamFrames) state.frameWanted.store(1);
    return frame;
  }

  // An event of the child's receiver, for the sink; false when the child claims what only
  // the parent knows (a crash) and is broken.
  bool dispatch(ReplyMessage& m) {
    if (auto* identity = std::get_if<PluginIdentity>(&m.body)) {
      this->identity = std::move(*identity);
      return true;
    }
    if (std::holds_alternative<event::Crashed>(m.body)) return false;
    if (auto* frame = std::get_if<event::Frame>(&m.body)) {
      frame->image = takeFrame();
      if (frame->image.pixels.empty()) return true;  // not a frame this receiver makes
    }
    if (std::holds_alternative<event::Exited>(m.body)) loaded = false;
    std::visit(
        [this](auto&& record) {
          using Record = std::decay_t<decltype(record)>;
          if constexpr (std::is_constructible_v<EventBody, Record>) emit(std::move(record));
        },
        std::move(m.body));
    return true;
  }

  // Sends a request and hears the child until its answer: one of `answers`. Nothing when
  // the child went instead.
  template <class Request>
  std::optional<ReplyMessage> ask(const Request& request, std::initializer_list<uint32_t> answers) {
    if (!alive()) return std::nullopt;
    if (!wire::send<wire::Request>(fd, 0, request)) {
      childGone(std::nullopt);
      return std::nullopt;
    }
    if constexpr (std::is_same_v<Request, wire::Run>) {
      expect(request.ticks);
    } else {
      expect(0);
    }
    return await(answers);
  }

  std::optional<ReplyMessage> await(std::initializer_list<uint32_t> answers) {
    for (;;) {
      ReplyMessage m;
      wire::Result result = reader.buffered(m);
      if (result == wire::Result::NeedMore) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        const int ready = poll(fds, wake[0] >= 0 ? 2 : 1, int(kWatchMs));
        if (ready > 0 && (fds[1].revents & POLLIN)) {
          char drain[64];
          while (::read(wake[0], drain, sizeof drain) > 0) {
          }
        }
        if (ready > 0 && fds[0].revents) result = reader.next(fd, m);
        if (result == wire::Result::NeedMore) {
          if (watch()) return std::nullopt;
          continue;
        }
      }
      if (result == wire::Result::Closed) {
        childGone(std::nullopt);
        return std::nullopt;
      }
      if (result == wire::Result::Broken) {
        killChild(Crash::Cause::Broken);
        return std::nullopt;
      }
      tick = m.tick;
      heardAtMs = steadyMilliseconds();
      const uint32_t kind = uint32_t(m.body.index());
      if (std::find(answers.begin(), answers.end(), kind) != answers.end()) {
        interrupted.store(false);  // an interrupt makes the call it meets return; this one has
        if (const auto* done = std::get_if<wire::Done>(&m.body)) {
          loaded = done->loaded != 0;
          svcType = done->svcType;
          svcNum = done->svcNum;
        }
        return m;
      }
      // Time the sink takes is measured and kept apart from the child's.
      const uint32_t before = steadyMilliseconds();
      const bool heard = dispatch(m);
      heardAtMs = steadyMilliseconds();
      excusedMs += heardAtMs - before;
      if (!heard) {
        killChild(Crash::Cause::Broken);
        return std::nullopt;
      }
      if (watch()) return std::nullopt;
    }
  }

  void stop() {
    if (!alive()) return;
    stopping = true;
    deadlineMs = steadyMilliseconds() + kStopGraceMs;
    if (ask(wire::Stop{}, {kKind<wire::Done, Reply>}) && alive()) childGone(std::nullopt);
    deadlineMs.reset();
    stopping = false;
  }
};

SupervisedReceiver::SupervisedReceiver(SupervisorOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SupervisedReceiver::~SupervisedReceiver() {
  impl_->sink = nullptr;  // a front end going away hears nothing more
  impl_->stop();
  for (int end : impl_->wake) {
    if (end >= 0) ::close(end);
  }
}

void SupervisedReceiver::setSink(EventSink* sink) { impl_->sink = sink; }

Expected<int32_t> SupervisedReceiver::start(const std::filesystem::path& plugin) {
  Impl& s = *impl_;
  s.stop();
  s.crash.reset();
  s.identity.reset();
  s.tick = 0;
  s.interrupted.store(false);
  if (s.options.sandbox.mode == supervision::SandboxOptions::Mode::Require && !s.missing.empty()) {
    return Error{"the sandbox cannot confine " + s.missing.front() + " here (--sandbox require)"};
  }
  new (&s.page.state()) supervision::SharedState();
  s.page.state().frameWanted.store(s.options.streamFrames ? 1 : 0);
  std::string error;
  std::optional<supervision::Zygote::Child> child = s.zygote->spawn(plugin.string(), error);
  if (std::string why; !child && !(why = s.zygote->ended()).empty()) {
    // Forked now from a process that may run other threads: the C library makes its own
    // locks safe across a fork, and the zygote and its children take no other.
    s.emit(event::Log{"the receiver's zygote process " + why + "; a new one is made"});
    s.zygote.reset();
    s.zygote.emplace(&Impl::serveChild, &s);
    child = s.zygote->spawn(plugin.string(), error);
  }
  if (!child) return Error{error};
  s.pid = child->pid;
  s.fd = child->fd;
  s.expect(0);
  std::optional<ReplyMessage> answer = s.await({kKind<wire::Done, Reply>, kKind<wire::Refused, Reply>});
  if (!answer) {
    if (s.crash) return Error{s.crash->line};
    return Error{"the plug-in was stopped while it started"};
  }
  if (const auto* refused = std::get_if<wire::Refused>(&answer->body)) {
    std::string why = refused->why;
    s.stop();
    return Error{std::move(why)};
  }
  return int32_t(std::get<wire::Done>(answer->body).value);
}

namespace {
constexpr uint32_t kDone = kKind<wire::Done, Reply>;
}  // namespace

uint32_t SupervisedReceiver::run(uint32_t ticks) {
  std::optional<ReplyMessage> answer = impl_->ask(wire::Run{ticks}, {kDone});
  return answer ? std::get<wire::Done>(answer->body).value : 0;
}

uint32_t SupervisedReceiver::key(uint32_t code) {
  std::optional<ReplyMessage> answer = impl_->ask(wire::Key{code}, {kDone});
  return answer ? std::get<wire::Done>(answer->body).value : code;
}

void SupervisedReceiver::advance(uint32_t ticks) { impl_->ask(wire::Advance{ticks}, {kDone}); }

Image SupervisedReceiver::frame() {
  if (impl_->ask(wire::ComposeFrame{}, {kKind<event::Frame, Reply>})) {
    if (Image frame = impl_->takeFrame(); !frame.pixels.empty()) return frame;
  }
  return Image(supervision::kFrameWidth, supervision::kFrameHeight, 0xFF000000);
}

void SupervisedReceiver::stop() { impl_->stop(); }

void SupervisedReceiver::interrupt() {
  Impl& s = *impl_;
  // The time is stored before the flag, so a watch() that sees the flag does not measure the grace
  // from an older interrupt.
  s.interruptedAtMs.store(steadyMilliseconds());
  s.interrupted.store(true);
  // Seen by the child's tick loop, which stops before its next tick; the pipe below wakes the
  // parent instead.
  s.page.state().interrupt.store(1);
  if (s.wake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(s.wake[1], &byte, 1);
  }
}

const std::vector<std::string>& SupervisedReceiver::missingProtections() const { return impl_->missing; }

bool SupervisedReceiver::running() const { return impl_->alive() && impl_->loaded; }
uint32_t SupervisedReceiver::now() const { return impl_->tick; }
const std::optional<PluginIdentity>& SupervisedReceiver::identity() const { return impl_->identity; }
const std::optional<Crash>& SupervisedReceiver::crash() const { return impl_->crash; }
int32_t SupervisedReceiver::svcType() const { return impl_->svcType; }
int32_t SupervisedReceiver::svcNum() const { return impl_->svcNum; }

}  // namespace emu
