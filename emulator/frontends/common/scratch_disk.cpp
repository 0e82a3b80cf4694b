/*
 * Copies a disk folder into a fresh temporary folder and ties that folder's life to a ScratchDisk
 * object. copyOf() first sweeps away folders left by dead processes, then makes its own and fills
 * it recursively. The process id in the folder's name is what a later sweep goes by. Ownership
 * moves with the object, and an empty root_ means there is nothing to remove.
 */
#include "emulator/frontends/common/scratch_disk.h"

#include "emulator/frontends/common/installed_files.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace emu::frontends {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kPrefix = "receiver-emu-disk-";

// The scratch disks in `folder` whose process has gone: "receiver-emu-disk-PID-XXXXXX".
void removeStale(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kPrefix)) continue;
    const char* digits = name.c_str() + kPrefix.size();
    char* after = nullptr;
    const long pid = std::strtol(digits, &after, 10);
    // For "receiver-emu-disk-1234-abcdef" strtol gives 1234 and stops at the dash. Names of
    // another shape are left alone, and so are ids of zero or less, which kill() would take as
    // process groups.
    if (after == digits || *after != '-' || pid <= 0 || pid == ::getpid()) continue;
    // Signal 0 sends nothing and only tests for the process. ESRCH alone means it has gone; EPERM
    // means it lives under another user, so its folder stays.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

// `from` into the existing folder `to`, links as links; false when stopped or failed.
bool copyTree(const fs::path& from, const fs::path& to, const std::function<bool()>& stopped, std::error_code& ec) {
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    if (stopped()) return false;
    const fs::path target = to / it->path().filename();
    // Looks at the link itself, so a link to a folder is copied as a link and not walked into,
    // which could otherwise loop.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return false;
    if (fs::is_directory(status)) {
      if (!fs::create_directory(target, ec) || !copyTree(it->path(), target, stopped, ec)) return false;
    } else if (fs::is_symlink(status)) {
      fs::copy_symlink(it->path(), target, ec);
    } else {
      fs::copy_file(it->path(), target, ec);
    }
    if (ec) return false;
  }
  // An error in opening or advancing the iterator ends the loop and shows up here.
  return !ec;
}

}  // namespace

std::optional<ScratchDisk> ScratchDisk::copyOf(const std::filesystem::path& source, std::string& error,
                                               const std::function<bool()>& stopped) {
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    error = "disk folder '" + source.string() + "' does not exist";
    return std::nullopt;
  }
  const fs::path temporary = fs::temp_directory_path(ec);
  if (!ec) removeStale(temporary);
  std::string pattern = (temporary / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (ec || ::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a temporary folder for a copy of the disk";
    return std::nullopt;
  }
  // From here on the object owns the folder, so an early return removes the partial copy through
  // the destructor.
  ScratchDisk disk{fs::path(pattern)};
  if (!copyTree(source, disk.root_, stopped, ec)) {
    error = ec ? "cannot copy disk folder '" + source.string() + "': " + ec.message() : "stopped while copying the disk";
    return std::nullopt;
  }
  return disk;
}

// Emptying the source leaves one owner, so the folder is not removed while the new object still
// uses it.
ScratchDisk::ScratchDisk(ScratchDisk&& other) noexcept : root_(std::exchange(other.root_, {})) {}

ScratchDisk& ScratchDisk::operator=(ScratchDisk&& other) noexcept {
  if (this != &other) {
    removeFolder();
    root_ = std::exchange(other.root_, {});
  }
  return *this;
}

ScratchDisk::~ScratchDisk() { removeFolder(); }

void ScratchDisk::removeFolder() noexcept {
  if (root_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
  root_.clear();
}

std::filesystem::path defaultDiskFolder() {
  // A variable that is set but empty counts as not set.
  if (const char* chosen = std::getenv("PLIMBO_DISK"); chosen && *chosen) return chosen;
  if (std::optional<std::filesystem::path> installed = installedFolder("disk")) return *installed;
  return PLIMBO_DEFAULT_DISK_DIR;
}

}  // namespace emu::frontends
