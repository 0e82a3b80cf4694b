#include "emulator/supervisor/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "emulator/core/receiver.h"
#include "emulator/supervisor/sandbox.h"
#include "emulator/supervisor/wire.h"

namespace emu::supervision {
namespace {

// Hears the core and tells the parent: every event becomes a message, and every entry into
// the plug-in's code is written where the parent's watchdog reads it.
class ChildSide final : public EventSink, public EntryWatch {
 public:
  ChildSide(int fd, SharedPage& page, Receiver& receiver, const SupervisorOptions& options)
      : fd_(fd), page_(page), receiver_(receiver), options_(options), streamFrames_(options.streamFrames) {}

  template <class Record>
  void send(const Record& record) {
    reportRefusals();
    sendNow(record);
  }

  // The calls the sandbox refused since the last message, each a fault.
  void reportRefusals() {
    for (std::string& call : takeRefusals()) sendNow(event::Fault{"the sandbox refused " + call});
  }

  // Time the plug-in spends here (a print the parent is slow to take) is its own: it
  // counts toward the hang limit, and the prints are bounded.
  template <class Record>
  void sendNow(const Record& record) {
    if (!wire::send<wire::Reply>(fd_, receiver_.now(), record)) _exit(0);  // the parent has gone
  }

  void onEvent(Event event) override {
    std::visit([this](const auto& record) { send(record); }, event.body);
    if (const auto* sync = std::get_if<event::Sync>(&event.body)) {
      if (streamFrames_ && page_.state().frameWanted.exchange(0) == 1) publish(receiver_.frame(), sync->number);
    }
  }

  void entering(EntryPoint entry, uint32_t argument) override {
    // The plug-in's file has been read; from the loader's first step on its code may run.
    if (entry == EntryPoint::Loading) {
      confined_ = confine(options_.sandbox, options_.settings.diskRoot);
      justLoaded_ = true;
      if (options_.sandbox.mode == SandboxOptions::Mode::Require && confined_ != kAllProtections) {
        sendNow(wire::Refused{"the sandbox could not be set up in full (--sandbox require)"});
        _exit(0);
      }
    }
    SharedState& state = page_.state();
    state.argument.store(argument, std::memory_order_relaxed);
    state.tick.store(receiver_.now(), std::memory_order_relaxed);
    state.enteredAtMs.store(steadyMilliseconds(), std::memory_order_relaxed);
    state.entry.store(uint32_t(entry), std::memory_order_release);
  }
  void left() override {
    page_.state().entry.store(0, std::memory_order_release);
    if (std::exchange(justLoaded_, false) && (confined_ & kSystemCalls)) sealCode();
    reportRefusals();
  }

  // The frame as of the last sync, into the shared frame, and the parent told.
  void publish(const Image& frame, uint64_t sync) {
    SharedState& state = page_.state();
    const size_t count = std::min(frame.pixels.size(), size_t(kFrameWidth) * kFrameHeight);
    std::memcpy(page_.pixels(), frame.pixels.data(), count * 4);
    state.frameWidth = uint32_t(frame.width);
    state.frameHeight = uint32_t(frame.height);
    published_ = sync;
    send(event::Frame{sync, {}});
  }

  // A streaming parent always gets the last sync of a request: it waits here for the
  // parent to take the frame before, which it does as it reads the messages before this.
  void publishLastSync() {
    if (!streamFrames_ || published_ == receiver_.syncs()) return;
    SharedState& state = page_.state();
    for (int waited = 0; state.frameWanted.exchange(0) != 1; ++waited) {
      if (waited == 5000) return;  // a parent that stopped reading gets no frame
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    publish(receiver_.frame(), receiver_.syncs());
  }

  void reply(uint32_t value) {
    publishLastSync();
    send(wire::Done{value, receiver_.running() ? 1u : 0u, receiver_.channels().svcType(),
                    receiver_.channels().svcNum()});
  }

 private:
  int fd_;
  SharedPage& page_;
  Receiver& receiver_;
  const SupervisorOptions& options_;
  bool streamFrames_;
  uint64_t published_ = 0;
  uint32_t confined_ = 0;    // the protections that held
  bool justLoaded_ = false;  // the loader has just mapped the plug-in: time to seal its code
};

// Closes every descriptor but the standard three and `keep`: what the front end had open
// (a recording, a listening socket, a client's connection) is none of the plug-in's.
void closeInherited(int keep) {
  auto closeFrom = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (close_range(first, last, 0) == 0) return;
    const long limit = std::min(sysconf(_SC_OPEN_MAX), 65536L);
    for (long fd = first; fd <= std::min<long>(last, limit - 1); ++fd) ::close(int(fd));
  };
  closeFrom(3, unsigned(keep) - 1);
  closeFrom(unsigned(keep) + 1, ~0u);
}

// The user's environment (tokens, keys, paths) is none of the plug-in's: it could read it
// from memory and print it to the front end. Its bytes are wiped, not only unlinked.
void forgetEnvironment() {
  for (char** entry = environ; entry && *entry; ++entry) std::memset(*entry, 0, std::strlen(*entry));
  clearenv();
}

// The child's own process set-up: it dies with the parent, leads a process group of its own
// (whatever it starts ends with that group, and a signal to "its group" reaches nobody
// else), leaves the stop signals to the parent, dies of a crash's signal whatever handlers
// the program had (the sanitizers install their own, which would turn it into an exit),
// reads nothing of the user's terminal nor of their environment, and nothing it writes to
// its standard output reaches the parent's event stream.
void becomeChild(int fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  setpgid(0, 0);
  closeInherited(fd);
  forgetEnvironment();
  if (int null = open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
    dup2(null, STDIN_FILENO);
    if (null != STDIN_FILENO) ::close(null);
  }
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_IGN;
  for (int signal : {SIGINT, SIGTERM, SIGPIPE}) sigaction(signal, &action, nullptr);
  action.sa_handler = SIG_DFL;
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) sigaction(signal, &action, nullptr);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

uint32_t runTicks(Receiver& receiver, SharedState& state, uint32_t ticks) {
  uint32_t ran = 0;
  while (ran < ticks && receiver.running() && state.interrupt.exchange(0) == 0) {
    receiver.pace();
    if (state.interrupt.exchange(0) != 0) break;
    receiver.tick();
    ++ran;
  }
  return ran;
}

}  // namespace

void serveAsChild(int fd, SharedPage& page, const SupervisorOptions& options, const std::filesystem::path& plugin) {
  becomeChild(fd);
  {
    Receiver receiver(options.settings);
    ChildSide side(fd, page, receiver, options);
    receiver.setSink(&side);
    receiver.setEntryWatch(&side);

    if (Status loaded = receiver.load(plugin); !loaded) {
      side.send(wire::Refused{loaded.error()});
      _exit(0);
    }
    if (const auto& id = receiver.identity()) side.send(*id);
    Expected<int32_t> started = receiver.runMain();
    side.reply(started ? uint32_t(*started) : 0);

    wire::Reader<wire::Request> reader;
    for (;;) {
      wire::Reader<wire::Request>::Message request;
      const wire::Result result = reader.next(fd, request);
      if (result == wire::Result::NeedMore) continue;
      if (result != wire::Result::Message) break;  // the parent has gone
      if (const auto* run = std::get_if<wire::Run>(&request.body)) {
        side.reply(runTicks(receiver, page.state(), run->ticks));
      } else if (const auto* key = std::get_if<wire::Key>(&request.body)) {
        side.reply(receiver.key(key->code));
      } else if (const auto* advance = std::get_if<wire::Advance>(&request.body)) {
        receiver.advance(advance->ticks);
        side.reply(0);
      } else if (std::holds_alternative<wire::ComposeFrame>(request.body)) {
        side.publish(receiver.frame(), receiver.syncs());
      } else {  // Stop
        if (receiver.running()) receiver.unload();
        side.reply(0);
        _exit(0);
      }
    }
  }
  _exit(0);
}

}  // namespace emu::supervision
