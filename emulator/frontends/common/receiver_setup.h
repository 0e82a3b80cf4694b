// What `run` and `serve` share in setting a receiver up: the exit statuses, the one line
// that explains a failure, the disk a run uses and the supervision the options ask for.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/frontends/common/options.h"
#include "emulator/frontends/common/scratch_disk.h"
#include "emulator/supervisor/supervised_receiver.h"

namespace emu::frontends {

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

// Why `path` cannot be used as a file (or, with `folder`, as a folder); empty if it can.
std::string unusable(const std::filesystem::path& path, std::string_view what, bool folder = false);

// The disk the options name, checked, or a scratch copy of the default disk, kept in
// `scratch`; nothing, with the reason reported, when there is none. A copy that `stopped`
// cuts short is removed, unreported.
std::optional<std::filesystem::path> diskFor(const RunOptions& options, std::optional<ScratchDisk>& scratch,
                                            std::ostream& errors,
                                            const std::function<bool()>& stopped = [] { return false; });
// The receiver's settings and its supervision as the options give them, on `diskRoot`.
SupervisorOptions supervisorOptions(const RunOptions& options, const std::filesystem::path& diskRoot);

// Says once what the sandbox cannot do on this system; false (and why) when the options
// require it whole.
bool reportSandbox(const std::vector<std::string>& missing, const supervision::SandboxOptions& sandbox,
                   std::ostream& errors);

// The file on the PC at `diskPath` ("/ProgramFiles/Plimbo/red.wav") of the disk at `root`;
// nothing for a name that climbs out (a "..", a link that leads outside) or is no file.
// The child that reports a sound is not trusted, so its names are checked here.
std::optional<std::filesystem::path> diskFile(const std::filesystem::path& root, std::string_view diskPath);

}  // namespace emu::frontends
