// Turns SIGINT and SIGTERM into a request to stop the run at the next tick, instead of
// killing the process with the plug-in's scratch disk still in place; the supervised
// receiver is interrupted at once, so that a plug-in asleep in an entry point stops too.
// SIGPIPE is ignored for the same reason: a reader that goes away shows up as a failed
// write instead.
#pragma once

namespace emu {
class SupervisedReceiver;
}

namespace emu::headless {

class StopSignals {
 public:
  // Installs the handlers; the previous ones come back on destruction. A receiver made
  // later is named with interrupt().
  explicit StopSignals(SupervisedReceiver* receiver = nullptr);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // From now on a stop also interrupts `receiver`.
  void interrupt(SupervisedReceiver* receiver);

  static bool requested();
};

}  // namespace emu::headless
