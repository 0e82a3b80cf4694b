// What the receiver checks and reads in a plug-in file before it loads it: an ELF shared
// object for this machine whose "._tap_header" section begins "TFAPMIPS", and the
// identity records beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "emulator/types/result.h"

namespace emu {

struct PluginIdentity {
  uint32_t headerVersion = 0;  // bytes 8-11 of "._tap_header"
  uint32_t id = 0;             // "._tap_id"
  std::string programName;     // "._tap_program_name"
  std::string authorName;      // "._tap_author_name"
  std::string description;     // "._tap_description"
  std::string etcInfo;         // "._tap_etcinfo"
};

// Checks a plug-in's bytes; every offset is checked against their size.
Expected<PluginIdentity> parsePluginFile(std::span<const uint8_t> bytes);
Expected<PluginIdentity> readPluginFile(const std::filesystem::path& file);

}  // namespace emu
