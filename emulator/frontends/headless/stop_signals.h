// Turns SIGINT and SIGTERM into a request to stop the run at the next tick, instead of
// killing the process with the plug-in's scratch disk still in place. SIGPIPE is ignored
// for the same reason: a reader that goes away shows up as a failed write instead.
#pragma once

namespace emu::headless {

class StopSignals {
 public:
  StopSignals();  // installs the handlers; the previous ones come back on destruction
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  static bool requested();
};

}  // namespace emu::headless
