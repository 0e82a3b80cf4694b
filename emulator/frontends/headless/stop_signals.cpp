/*
 * Keeps the stop flag, the receiver to interrupt and the replaced signal actions at file scope,
 * since a handler receives nothing but the signal number. That state is shared, so one StopSignals
 * should live at a time.
 */
#include "emulator/frontends/headless/stop_signals.h"

#include <csignal>

#include "emulator/supervisor/supervised_receiver.h"

namespace emu::headless {
namespace {

volatile std::sig_atomic_t stopRequested = 0;
SupervisedReceiver* volatile interruptTarget = nullptr;
struct sigaction previousInterrupt;
struct sigaction previousTerminate;
struct sigaction previousPipe;

void requestStop(int) {
  stopRequested = 1;
  if (interruptTarget) interruptTarget->interrupt();  // an atomic store and a write: safe here
}

}  // namespace

StopSignals::StopSignals(SupervisedReceiver* receiver) {
  stopRequested = 0;
  interruptTarget = receiver;
  struct sigaction action = {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previousInterrupt);
  sigaction(SIGTERM, &action, &previousTerminate);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, &previousPipe);
}

StopSignals::~StopSignals() {
  interruptTarget = nullptr;
  sigaction(SIGINT, &previousInterrupt, nullptr);
  sigaction(SIGTERM, &previousTerminate, nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);
}

// The target is set before the flag is read, while the handler sets the flag before reading the
// target: a stop arriving between the two steps still reaches the receiver.
void StopSignals::interrupt(SupervisedReceiver* receiver) {
  interruptTarget = receiver;
  if (receiver && stopRequested) receiver->interrupt();
}

bool StopSignals::requested() { return stopRequested != 0; }

}  // namespace emu::headless
