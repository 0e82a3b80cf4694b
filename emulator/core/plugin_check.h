// A look at a plug-in file as the receiver takes it, without loading it: its identity and
// every reason the receiver would refuse it; and the interface calls this receiver has.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/types/plugin_identity.h"
#include "emulator/types/result.h"

namespace emu {

struct PluginVerdict {
  std::optional<PluginIdentity> identity;  // when its records could be read
  std::vector<std::string> refusals;       // none: the receiver would load it
};

// Reads the file and checks each part on its own (the ELF header; the identity, the
// loader's checks and the links of a file for this machine), so that one refusal does
// not hide the next. None of the plug-in's code runs. An error only for a file that cannot
// be read at all.
Expected<PluginVerdict> checkPluginFile(const std::filesystem::path& file);

// The interface calls the receiver implements, in the interface's order.
std::span<const std::string_view> interfaceCalls();

}  // namespace emu
