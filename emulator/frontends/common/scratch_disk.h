// A private copy of a disk folder for one run, removed when the run ends, so that what
// the plug-in writes never reaches the original.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace emu::frontends {

class ScratchDisk {
 public:
  // Copies `source` into a new temporary folder, named with this process's id. Folders of
  // processes that have gone (a run that was killed) are removed first. `stopped` is asked
  // between files: when it says yes, the partial copy goes. On failure, nothing and a reason
  // in `error`.
  static std::optional<ScratchDisk> copyOf(const std::filesystem::path& source, std::string& error,
                                           const std::function<bool()>& stopped = [] { return false; });

  ScratchDisk(ScratchDisk&& other) noexcept;
  ScratchDisk& operator=(ScratchDisk&& other) noexcept;
  ScratchDisk(const ScratchDisk&) = delete;
  ScratchDisk& operator=(const ScratchDisk&) = delete;
  ~ScratchDisk();

  const std::filesystem::path& root() const { return root_; }

 private:
  explicit ScratchDisk(std::filesystem::path root) : root_(std::move(root)) {}
  void removeFolder() noexcept;

  std::filesystem::path root_;  // empty once moved from
};

// The disk a run uses when none is named: $PLIMBO_DISK when set, else an installed
// receiver-emu's (../share/receiver-emu/disk), else the build's own.
std::filesystem::path defaultDiskFolder();

}  // namespace emu::frontends
