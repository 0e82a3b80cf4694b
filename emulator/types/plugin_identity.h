// Who a plug-in says it is: the identity records of its file, read when it is checked and
// handed to the front ends whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/types/record.h"

namespace emu {

struct PluginIdentity {
  static constexpr std::string_view kName = "identity";
  static constexpr uint32_t kMaxTextBytes = 16u << 10;  // each text beyond it is cut on the wire
  static constexpr uint32_t kMaxBytes = 8 + 4 * (4 + kMaxTextBytes);

  uint32_t headerVersion = 0;  // bytes 8-11 of "._tap_header"
  uint32_t id = 0;             // "._tap_id"
  std::string programName;     // "._tap_program_name"
  std::string authorName;      // "._tap_author_name"
  std::string description;     // "._tap_description"
  std::string etcInfo;         // "._tap_etcinfo"
  EMU_FIELDS(headerVersion, id, programName, authorName, description, etcInfo)

  bool operator==(const PluginIdentity&) const = default;
};

}  // namespace emu
