#include "emulator/frontends/common/scratch_disk.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace emu::frontends {

std::optional<ScratchDisk> ScratchDisk::copyOf(const std::filesystem::path& source, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    error = "disk folder '" + source.string() + "' does not exist";
    return std::nullopt;
  }
  std::string pattern = (fs::temp_directory_path(ec) / "receiver-emu-disk-XXXXXX").string();
  if (ec || ::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a temporary folder for a copy of the disk";
    return std::nullopt;
  }
  ScratchDisk disk{fs::path(pattern)};
  fs::copy(source, disk.root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    error = "cannot copy disk folder '" + source.string() + "': " + ec.message();
    return std::nullopt;
  }
  return disk;
}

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
  if (const char* chosen = std::getenv("PLIMBO_DISK"); chosen && *chosen) return chosen;
  return PLIMBO_DEFAULT_DISK_DIR;
}

}  // namespace emu::frontends
