// Where an installed receiver-emu keeps its files: beside the program, in
// ../share/receiver-emu/ (the default disk in disk/, the web page in page/), wherever the
// package was installed or unpacked.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace emu::frontends {

// The folder `name` of an installed receiver-emu, when this program is one and has it.
std::optional<std::filesystem::path> installedFolder(std::string_view name);

}  // namespace emu::frontends
