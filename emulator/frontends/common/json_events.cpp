#include "emulator/frontends/common/json_events.h"

#include <cstdio>
#include <variant>

namespace emu::frontends {

std::string latin1ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text.push_back(c);
    } else {
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

std::string hexCode(uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", unsigned(code));
  return hex;
}

std::string jsonLine(const Event& event) {
  return std::visit([&](const auto& record) { return jsonLine(event.tick, record); }, event.body);
}

bool hasLine(const Event& event) { return !std::holds_alternative<event::Frame>(event.body); }

}  // namespace emu::frontends
