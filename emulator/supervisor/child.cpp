#include "emulator/supervisor/child.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "emulator/core/receiver.h"
#include "emulator/supervisor/sandbox.h"
#include "emulator/supervisor/wire.h"

namespace emu::supervision {
namespace {

// Hears the core and tells the parent: every event becomes a message in the shared ring,
// which the parent reads without a round trip per event, and every entry into the
// plug-in's code is written where the parent's watchdog reads it. The answer to each
// request (and a refusal to load) goes over the socket, after all the events it caused
// are in the ring: the parent takes the ring's messages before any from the socket, and
// after the child's end.
class ChildSide final : public EventSink, public EntryWatch {
 public:
  ChildSide(int fd, SharedPage& page, Receiver& receiver, const SupervisorOptions& options)
      : fd_(fd), page_(page), ring_(page.events()), receiver_(receiver), options_(options),
        streamFrames_(options.streamFrames), everyFrame_(options.everyFrame) {}

  // Over the socket: an answer.
  template <class Record>
  void send(const Record& record) {
    reportRefusals();
    sendNow(record);
  }

  // Into the ring: an event.
  template <class Record>
  void put(const Record& record) {
    reportRefusals();
    putNow(record);
  }

  // The calls the sandbox refused since the last message, each a fault.
  void reportRefusals() {
    for (std::string& call : takeRefusals()) putNow(event::Fault{"the sandbox refused " + call});
  }

  // Time the plug-in spends here (a print the parent is slow to take) is its own: it
  // counts toward the hang limit, and the prints are bounded.
  template <class Record>
  void sendNow(const Record& record) {
    if (!wire::send<wire::Reply>(fd_, receiver_.now(), record)) _exit(0);  // the parent has gone
  }
  // A full ring waits for the parent to take what it holds, as a full socket would.
  template <class Record>
  void putNow(const Record& record) {
    const std::vector<uint8_t> bytes = wire::encode<wire::Reply>(receiver_.now(), record);
    for (int waited = 0; !ring_.put(bytes.data(), bytes.size()); ++waited) {
      if (waited == 10000) _exit(0);  // a parent that reads no more
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void onEvent(Event event) override {
    std::visit([this](const auto& record) { put(record); }, event.body);
    // A recording gets every sync's frame; other streams one a request (publishLastSync).
    if (const auto* sync = std::get_if<event::Sync>(&event.body)) {
      if (streamFrames_ && everyFrame_ && parentTookLastFrame()) publish(receiver_.frame(), sync->number, true);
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
  void mapped(const PluginMapping& mapping) override {
    CrashRecord& record = page_.state().crash;
    record.pluginBias = mapping.bias;
    record.pluginBegin = mapping.begin;
    record.pluginEnd = mapping.end;
  }

  // The frame as of the last sync, into the shared frame, and the parent told: over the
  // socket, which wakes it (the answer to a request for it, or a recording's frame that the
  // child waits for), or among the events in the ring.
  void publish(const Image& frame, uint64_t sync, bool wakeParent) {
    SharedState& state = page_.state();
    const size_t count = std::min(frame.pixels.size(), size_t(kFrameWidth) * kFrameHeight);
    std::memcpy(page_.pixels(), frame.pixels.data(), count * 4);
    state.frameWidth = uint32_t(frame.width);
    state.frameHeight = uint32_t(frame.height);
    published_ = sync;
    if (wakeParent) {
      send(event::Frame{sync, {}});
    } else {
      put(event::Frame{sync, {}});
    }
  }

  // A streaming parent gets one frame a request, the last sync's: the frame before was
  // taken as the parent read the events of the request before.
  void publishLastSync() {
    if (!streamFrames_ || published_ == receiver_.syncs()) return;
    if (parentTookLastFrame()) publish(receiver_.frame(), receiver_.syncs(), false);
  }

  // Waits for the parent to take the frame before; false when it stopped reading.
  bool parentTookLastFrame() {
    SharedState& state = page_.state();
    if (state.frameWanted.exchange(0) == 1) return true;
    bool took = false;
    // A parent that is reading takes it within microseconds: a few hundred yields before
    // the millisecond sleeps keep a recording from costing a millisecond a sync.
    for (int yielded = 0; !took && yielded < 500; ++yielded) {
      std::this_thread::yield();
      took = state.frameWanted.exchange(0) == 1;
    }
    for (int waited = 0; !took && waited < 5000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      took = state.frameWanted.exchange(0) == 1;
    }
    return took;
  }

  void reply(uint32_t value) {
    publishLastSync();
    send(wire::Done{value, receiver_.running() ? 1u : 0u, receiver_.channels().svcType(),
                    receiver_.channels().svcNum()});
  }

 private:
  int fd_;
  SharedPage& page_;
  ByteRing ring_;
  Receiver& receiver_;
  const SupervisorOptions& options_;
  bool streamFrames_;
  bool everyFrame_;
  uint64_t published_ = 0;
  uint32_t confined_ = 0;    // the protections that held
  bool justLoaded_ = false;  // the loader has just mapped the plug-in: time to seal its code
};

CrashRecord* crashRecord;  // the fatal-signal handler writes here

uint64_t programCounter(const void* context) {
  const auto& machine = static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
  return uint64_t(machine.gregs[REG_RIP]);
#elif defined(__mips__) || defined(__aarch64__)
  return uint64_t(machine.pc);
#else
  (void)machine;
  return 0;
#endif
}

// Async-signal-safe, on its own stack (the plug-in's may be what broke): the addresses into
// the shared page, then the child dies of the signal as it would have without a handler.
// The unwinder was loaded before any plug-in code ran, so backtrace() allocates nothing.
void onFatalSignal(int signal, siginfo_t* info, void* context) {
  CrashRecord& record = *crashRecord;
  if (record.signal.load(std::memory_order_relaxed) == 0) {
    record.code = info->si_code;
    record.address = uint64_t(uintptr_t(info->si_addr));
    record.pc = programCounter(context);
    void* frames[kMostCrashFrames];
    const int count = backtrace(frames, int(kMostCrashFrames));
    for (int i = 0; i < count; ++i) record.frames[i] = uint64_t(uintptr_t(frames[i]));
    record.frameCount = uint32_t(count > 0 ? count : 0);
    record.signal.store(uint32_t(signal), std::memory_order_release);
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);  // SA_RESETHAND made the action the default one
}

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
// the program had (the sanitizers install their own, which would turn it into an exit)
// after writing down where,
// reads nothing of the user's terminal nor of their environment, and nothing it writes to
// its standard output reaches the parent's event stream.
void becomeChild(int fd, SharedState& state, bool started) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  setpgid(0, 0);
  if (!started) closeInherited(fd);
  forgetEnvironment();
  if (int null = open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
    dup2(null, STDIN_FILENO);
    if (null != STDIN_FILENO) ::close(null);
  }
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_IGN;
  for (int signal : {SIGINT, SIGTERM, SIGPIPE}) sigaction(signal, &action, nullptr);

  static char altStack[64 * 1024];
  stack_t stack = {};
  stack.ss_sp = altStack;
  stack.ss_size = sizeof altStack;
  sigaltstack(&stack, nullptr);
  void* warm[1];
  backtrace(warm, 1);
  crashRecord = &state.crash;
  action.sa_handler = nullptr;
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) sigaction(signal, &action, nullptr);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// The clock runs with or without a plug-in; a run stops early when the plug-in it started
// with ends.
uint32_t runTicks(Receiver& receiver, SharedState& state, uint32_t ticks) {
  uint32_t ran = 0;
  const bool withPlugin = receiver.running();
  while (ran < ticks && (!withPlugin || receiver.running()) && state.interrupt.exchange(0) == 0) {
    receiver.pace();
    if (state.interrupt.exchange(0) != 0) break;
    receiver.tick();
    state.now.store(receiver.now(), std::memory_order_relaxed);
    ++ran;
  }
  return ran;
}

}  // namespace

// What a debugger needs: the process to attach to, and a core file when one may be left
// (as large as the system allows; where it goes is the system's core_pattern).
void serveDebugger(const SupervisorOptions& options, const std::filesystem::path& plugin) {
  if (options.sandbox.coreDumps) {
    rlimit limit{};
    if (getrlimit(RLIMIT_CORE, &limit) == 0) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_CORE, &limit);
    }
  }
  if (options.announce) {
    std::fprintf(stderr, "receiver-emu: %s runs in process %d (gdb -p %d)\n", plugin.filename().c_str(),
                 int(getpid()), int(getpid()));
    std::fflush(stderr);
  }
}

void serveAsChild(int fd, SharedPage& page, const SupervisorOptions& options, const std::filesystem::path& plugin,
                  bool started) {
  becomeChild(fd, page.state(), started);
  serveDebugger(options, plugin);
  {
    Receiver receiver(options.settings);
    // A front end that never asks for a frame between calls gets none that needs keeping.
    receiver.screen().keepPublished(options.framesBetweenCalls || options.streamFrames);
    ChildSide side(fd, page, receiver, options);
    receiver.setSink(&side);
    receiver.setEntryWatch(&side);

    if (Status loaded = receiver.load(plugin); !loaded) {
      side.send(wire::Refused{loaded.error()});
      _exit(0);
    }
    if (const auto& id = receiver.identity()) side.put(*id);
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
        page.state().now.store(receiver.now(), std::memory_order_relaxed);
        side.reply(0);
      } else if (std::holds_alternative<wire::ComposeFrame>(request.body)) {
        side.publish(receiver.frame(), receiver.syncs(), true);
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
