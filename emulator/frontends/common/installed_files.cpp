/*
 * Finds a data folder by following Linux's link to the running program, two levels up and down
 * into share.
 */
#include "emulator/frontends/common/installed_files.h"

#include <system_error>

namespace emu::frontends {

std::optional<std::filesystem::path> installedFolder(std::string_view name) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // /opt/x/bin/emu looks in /opt/x/share/receiver-emu/NAME.
  std::filesystem::path folder = program.parent_path().parent_path() / "share" / "receiver-emu" / name;
  if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

}  // namespace emu::frontends
