#include "emulator/frontends/headless/stop_signals.h"

#include <csignal>

namespace emu::headless {
namespace {

volatile std::sig_atomic_t stopRequested = 0;
struct sigaction previousInterrupt;
struct sigaction previousTerminate;
struct sigaction previousPipe;

void requestStop(int) { stopRequested = 1; }

}  // namespace

StopSignals::StopSignals() {
  stopRequested = 0;
  struct sigaction action = {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previousInterrupt);
  sigaction(SIGTERM, &action, &previousTerminate);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, &previousPipe);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &previousInterrupt, nullptr);
  sigaction(SIGTERM, &previousTerminate, nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);
}

bool StopSignals::requested() { return stopRequested != 0; }

}  // namespace emu::headless
