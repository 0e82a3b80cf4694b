#include "emulator/frontends/web/serve.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

#include "emulator/frontends/common/receiver_setup.h"
#include "emulator/frontends/web/web_server.h"
#include "emulator/types/printable.h"

namespace emu::web {
namespace {

// SIGINT and SIGTERM are blocked in every thread, made after this, and a thread of
// their own waits for them and stops the server, so that no thread is cut off in the
// middle of its work and the scratch disk is always removed.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    std::signal(SIGPIPE, SIG_IGN);  // a page that goes away is a failed write
  }
  ~StopSignals() {
    finish();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  void stopOnSignal(WebServer& server, ReceiverHost& receiver) {
    waiter_ = std::thread([this, &server, &receiver] {
      int signal = 0;
      sigwait(&signals_, &signal);
      if (finished_) return;
      receiver.interrupt();
      server.stop();
    });
  }

  // Ends the waiting thread: the server has stopped, or was never started.
  void finish() {
    if (!waiter_.joinable()) return;
    finished_ = true;
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
  }

 private:
  sigset_t signals_;
  sigset_t previous_;
  std::atomic<bool> finished_{false};
  std::thread waiter_;
};

}  // namespace

int serve(const frontends::ServeOptions& options, std::ostream& out, std::ostream& errors) {
  Expected<PageFiles> page = PageFiles::list(defaultPageFolder());
  if (!page) {
    frontends::report(errors, page.error() + " (set PLIMBO_WEB_DIR)");
    return frontends::kExitBadInput;
  }
  StopSignals signals;  // before the copy of the disk: a stop meanwhile waits for its end
  std::optional<frontends::ScratchDisk> scratch;
  const std::optional<std::filesystem::path> diskRoot = frontends::diskFor(options.receiver, scratch, errors);
  if (!diskRoot) return frontends::kExitBadInput;
  if (!frontends::reportSandbox(supervision::missingProtections(options.receiver.sandbox), options.receiver.sandbox,
                                errors)) {
    return frontends::kExitBadInput;
  }
  HostOptions host;
  host.plugin = options.receiver.plugin;
  host.supervision = frontends::supervisorOptions(options.receiver, *diskRoot);
  host.diskRoot = *diskRoot;
  host.virtualClock = options.receiver.virtualClock;

  FrameStore frames;
  EventHub events;
  ReceiverHost receiver(host, events, frames);
  if (auto refusal = receiver.start()) {
    frontends::report(errors, refusal->message);
    return frontends::kExitBadInput;
  }
  WebServer server(receiver, frames, events, std::move(*page), options.allowedHosts);
  Expected<int> port = server.bind(options.address, options.port);
  if (!port) {
    frontends::report(errors, port.error());
    return frontends::kExitBadInput;
  }
  signals.stopOnSignal(server, receiver);
  const HostState state = receiver.state();
  const std::string name =
      state.identity ? state.identity->programName : options.receiver.plugin.filename().string();
  out << "receiver-emu: " << printable(name) << " at http://" << options.address << ":" << *port << "/ (Ctrl-C ends)"
      << std::endl;
  server.serve();
  signals.finish();
  out << "receiver-emu: stopped" << std::endl;
  return frontends::kExitDone;
}

}  // namespace emu::web
