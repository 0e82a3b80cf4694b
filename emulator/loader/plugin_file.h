// What the receiver checks and reads in a plug-in file before it loads it: an ELF shared
// object for this machine whose "._tap_header" section begins "TFAPMIPS", and the
// identity records beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "emulator/types/plugin_identity.h"
#include "emulator/types/result.h"

namespace emu {

// A receiver holds no plug-in file larger than this.
inline constexpr uint64_t kMaxPluginFileBytes = 16u << 20;

struct PluginFile {
  std::vector<uint8_t> bytes;  // what was checked, and what is loaded
  PluginIdentity identity;
};

// Checks a plug-in's bytes, its identity and everything the system loader reads; every
// offset and size is checked against their size.
Expected<PluginIdentity> parsePluginFile(std::span<const uint8_t> bytes);
// Reads a regular file of at most kMaxPluginFileBytes (never waiting on a pipe or device)
// and checks it; a read error is a reason, not an exception.
Expected<PluginFile> readPluginFile(const std::filesystem::path& file);

}  // namespace emu
