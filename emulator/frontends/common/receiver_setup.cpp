/*
 * Turns parsed options into what a receiver needs before it starts: a disk folder, a filled-in
 * SupervisorOptions and a verdict on the sandbox. The root that diskFor() returns is what
 * supervisorOptions() stores as the disk root. Failures go to the caller's error stream through
 * report(), and the return value says whether to go on. diskFile() maps a name on that disk to a
 * real file, and refuses in silence.
 */
#include "emulator/frontends/common/receiver_setup.h"

#include <algorithm>
#include <system_error>

#include "emulator/types/printable.h"

namespace emu::frontends {

void report(std::ostream& errors, std::string_view line) { errors << "receiver-emu: " << printable(line) << "\n"; }

std::string unusable(const std::filesystem::path& path, std::string_view what, bool folder) {
  std::error_code ec;
  // The error_code form does not throw; a path whose status cannot be read then counts as one that
  // does not exist.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  const std::string name = std::string(what) + " '" + path.string() + "'";
  if (!std::filesystem::exists(status)) return name + " does not exist";
  if (folder && !std::filesystem::is_directory(status)) return name + " is not a folder";
  if (!folder && !std::filesystem::is_regular_file(status)) return name + " is not a file";
  return {};
}

std::optional<std::filesystem::path> diskFor(const RunOptions& options, std::optional<ScratchDisk>& scratch,
                                            std::ostream& errors, const std::function<bool()>& stopped) {
  if (options.disk) {
    if (std::string why = unusable(*options.disk, "disk", true); !why.empty()) {
      report(errors, why);
      return std::nullopt;
    }
    return *options.disk;
  }
  std::string error;
  // The copy lives in the caller's optional, so the returned path is good only as long as
  // `scratch` holds it.
  scratch = ScratchDisk::copyOf(defaultDiskFolder(), error, stopped);
  if (!scratch && stopped()) return std::nullopt;
  if (!scratch) {
    report(errors, error + " (set PLIMBO_DISK or pass --disk)");
    return std::nullopt;
  }
  return scratch->root();
}

SupervisorOptions supervisorOptions(const RunOptions& options, const std::filesystem::path& diskRoot) {
  SupervisorOptions supervision;
  Settings& settings = supervision.settings;
  settings.virtualClock = options.virtualClock;
  settings.remoteType = options.remoteType;
  // Without an id in the options, the value that Settings starts with stays.
  if (options.systemId) settings.systemId = *options.systemId;
  settings.diskRoot = diskRoot;
  settings.allocationFaults = options.allocationFaults;
  if (options.terminals) settings.openTerminals = *options.terminals;
  // Each name switches on one flag. Whatever is not one of the three listed objects sets
  // failProgramDlopen, so names have to be checked before they get here.
  for (const std::string& name : options.hidden) {
    (name == "_osdInfo"     ? settings.hideOsdInfo
     : name == "_tapTask"   ? settings.hideTapTask
     : name == "_curTapTask" ? settings.hideCurTapTask
                            : settings.failProgramDlopen) = true;
  }
  settings.changeDirSuccessIsZero = options.changeDirSwap;
  settings.traceCalls = options.trace;
  supervision.hangLimit = options.hangLimit;
  supervision.sandbox = options.sandbox;
  return supervision;
}

bool reportSandbox(const std::vector<std::string>& missing, const supervision::SandboxOptions& sandbox,
                   std::ostream& errors) {
  if (missing.empty()) return true;
  std::string list;
  for (const std::string& what : missing) list += (list.empty() ? "" : "; ") + what;
  if (sandbox.mode == supervision::SandboxOptions::Mode::Require) {
    report(errors, "--sandbox require: this system cannot confine the plug-in's " + list);
    return false;
  }
  report(errors, "sandbox: this system cannot confine the plug-in's " + list);
  return true;
}

std::optional<std::filesystem::path> diskFile(const std::filesystem::path& root, std::string_view diskPath) {
  // Dropping the leading slash matters: joining an absolute path to `base` would replace `base`
  // instead of extending it.
  const std::filesystem::path relative = std::filesystem::path(diskPath).relative_path();
  if (relative.empty()) return std::nullopt;
  for (const std::filesystem::path& part : relative) {
    if (part == ".." || part == ".") return std::nullopt;
  }
  std::error_code ec;
  // Both paths are made canonical, links resolved, so that the comparison below is between real
  // locations.
  const std::filesystem::path base = std::filesystem::canonical(root, ec);
  if (ec) return std::nullopt;
  const std::filesystem::path file = std::filesystem::canonical(base / relative, ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  // Compares whole path components, not characters: with base /tmp/disk, the file /tmp/disk2/a.wav
  // differs at "disk2" and is refused, though the text begins the same.
  auto [inRoot, inFile] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (inRoot != base.end()) return std::nullopt;  // a link led outside the disk
  return file;
}

}  // namespace emu::frontends
