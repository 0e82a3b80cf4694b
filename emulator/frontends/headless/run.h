// `receiver-emu run`: one plug-in on one receiver, driven by a script or left to itself.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "emulator/frontends/headless/options.h"
#include "emulator/frontends/headless/scratch_disk.h"
#include "emulator/supervisor/supervised_receiver.h"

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

// What run and serve share. The disk the options name, checked, or a scratch copy of the
// default disk, kept in `scratch`; nothing, with the reason reported, when there is none.
std::optional<std::filesystem::path> diskFor(const RunOptions& options, std::optional<ScratchDisk>& scratch,
                                            std::ostream& errors);
// The receiver's settings and its supervision as the options give them, on `diskRoot`.
SupervisorOptions supervisorOptions(const RunOptions& options, const std::filesystem::path& diskRoot);

// Says once what the sandbox cannot do on this system; false (and why) when the options
// require it whole.
bool reportSandbox(const std::vector<std::string>& missing, const supervision::SandboxOptions& sandbox,
                   std::ostream& errors);

// Runs the plug-in the options name. Event lines go to `events`, the one line that
// explains a failure to `errors`. Returns the process's exit status.
int runPlugin(const RunOptions& options, std::ostream& events, std::ostream& errors);

}  // namespace emu::headless
