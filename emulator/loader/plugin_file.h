// What the receiver checks and reads in a plug-in file before it loads it: an ELF shared
// object for this machine whose "._tap_header" section begins "TFAPMIPS", and the
// identity records beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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
// Its parts, for a look at a file without loading it: the ELF header (this machine, a
// shared object); the identity alone, read through the section table (each offset and
// size checked), not what the system loader reads, of a file for either machine plug-ins
// are built for (pluginMachine names it: "x86-64" or "32-bit little-endian MIPS").
Status checkPluginHeader(std::span<const uint8_t> bytes);
std::optional<std::string> pluginMachine(std::span<const uint8_t> bytes);
Expected<PluginIdentity> readPluginIdentity(std::span<const uint8_t> bytes);
// The names a plug-in's dynamic section and symbol table link it by.
struct PluginLinks {
  std::vector<std::string> needed;     // shared libraries it asks for
  std::vector<std::string> defined;    // global symbols it defines (its entry point among them)
  std::vector<std::string> undefined;  // symbols the receiver is to supply
};
// Reads them through the section table, from a file for either machine.
Expected<PluginLinks> readPluginLinks(std::span<const uint8_t> bytes);

// Reads a regular file of at most kMaxPluginFileBytes, never waiting on a pipe or device;
// a read error is a reason ("cannot read the file: ..."), not an exception.
Expected<std::vector<uint8_t>> readPluginBytes(const std::filesystem::path& file);
// Reads a regular file of at most kMaxPluginFileBytes (never waiting on a pipe or device)
// and checks it; a read error is a reason, not an exception.
Expected<PluginFile> readPluginFile(const std::filesystem::path& file);

}  // namespace emu
