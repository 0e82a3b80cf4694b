// `receiver-emu run`: one plug-in on one receiver, driven by a script or left to itself.
#pragma once

#include <ostream>

#include "emulator/frontends/common/options.h"

namespace emu::headless {

// Runs the plug-in the options name. Event lines go to `events`, the one line that
// explains a failure to `errors`. Returns the process's exit status (frontends::ExitStatus).
int runPlugin(const frontends::RunOptions& options, std::ostream& events, std::ostream& errors);

}  // namespace emu::headless
