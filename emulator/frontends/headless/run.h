// `receiver-emu run`: one plug-in on one receiver, driven by a script or left to itself.
#pragma once

#include <ostream>
#include <string_view>

#include "emulator/frontends/headless/options.h"

namespace emu::headless {

enum ExitStatus : int {
  kExitDone = 0,       // the run ended normally
  kExitFailed = 1,     // the run could not do what the script asked (a shot not saved)
  kExitBadInput = 2,   // nothing ran: bad script, missing disk, not a plug-in
  kExitCrashed = 3,    // the plug-in died of a signal (or in the system loader) or ended the process
  kExitHung = 4,       // the plug-in stayed in an entry point longer than the hang limit
};

// Writes "receiver-emu: LINE" with the line made safe for a terminal (names from files
// and plug-ins may hold control bytes).
void report(std::ostream& errors, std::string_view line);

// Runs the plug-in the options name. Event lines go to `events`, the one line that
// explains a failure to `errors`. Returns the process's exit status.
int runPlugin(const RunOptions& options, std::ostream& events, std::ostream& errors);

}  // namespace emu::headless
