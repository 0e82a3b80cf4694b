// `receiver-emu serve`: the plug-in on a receiver shown in a web page.
#pragma once

#include <ostream>

#include "emulator/frontends/common/options.h"

namespace emu::web {

// Starts the plug-in, prints the address, serves until SIGINT or SIGTERM. The exit
// status is the headless runner's: 2 when nothing could start (bad plug-in, missing disk,
// a port in use), 0 after serving.
int serve(const frontends::ServeOptions& options, std::ostream& out, std::ostream& errors);

}  // namespace emu::web
