/*
 * Turns the receiver's events into lines of JSON. jsonLine picks the record's type with std::visit
 * and hands it to the header's templates, which call back here for text, codes and crash details.
 * hasLine tells a caller which events to leave out.
 */
#include "emulator/frontends/common/json_events.h"

#include <signal.h>

#include <cstdio>
#include <cstring>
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
      // From 0x80 up a byte takes two: 0xE9 becomes 0xC3 0xA9.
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

namespace {

std::string hexAddress(uint64_t address) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(address));
  return hex;
}

}  // namespace

nlohmann::ordered_json crashDetails(const Crash& crash) {
  nlohmann::ordered_json details = nlohmann::ordered_json::object();
  // An empty object, not null, so that jsonObject can merge it and add nothing.
  if (crash.cause != Crash::Cause::Signal || !crash.pc) return details;
  const char* abbreviation = sigabbrev_np(crash.signal);
  // A signal without an abbreviation is written as its number.
  details["signal"] = abbreviation ? std::string("SIG") + abbreviation : std::to_string(crash.signal);
  if (crash.address) details["address"] = hexAddress(*crash.address);
  // An offset into the plug-in stays the same wherever it was loaded, so it is preferred to the
  // raw address.
  details["pc"] = crash.pcOffset ? latin1ToUtf8(crash.plugin) + "+" + hexAddress(*crash.pcOffset) : hexAddress(*crash.pc);
  nlohmann::ordered_json frames = nlohmann::ordered_json::array();
  for (const CodePlace& place : crash.backtrace) {
    nlohmann::ordered_json frame = {{"offset", hexAddress(place.offset)}};
    if (!place.function.empty()) frame["function"] = latin1ToUtf8(place.function);
    if (!place.file.empty()) {
      frame["file"] = latin1ToUtf8(place.file);
      frame["line"] = place.line;
    }
    if (place.inlined) frame["inlined"] = true;
    frames.push_back(std::move(frame));
  }
  details["backtrace"] = std::move(frames);
  return details;
}

std::string jsonLine(const Event& event) {
  return std::visit([&](const auto& record) { return jsonLine(event.tick, record); }, event.body);
}

bool hasLine(const Event& event) { return !std::holds_alternative<event::Frame>(event.body); }

}  // namespace emu::frontends
