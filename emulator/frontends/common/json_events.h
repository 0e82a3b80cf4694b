// The event lines: what the receiver reports, one JSON object a line, each with "tick" and
// "event" and then the record's fields under the names it gives them:
//   {"tick":120,"event":"sound","file":"red.wav","path":"/ProgramFiles/Plimbo/red.wav"}
// Texts from the plug-in are ISO 8859-1 bytes; each byte becomes the character of the same
// code point, so every line is valid UTF-8 JSON whatever the plug-in wrote. A key code is
// written in hex ("0x1001e"), a crash's cause as its word, and a crash of a signal says
// where (crashDetails).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "emulator/types/crash.h"
#include "emulator/types/event.h"

namespace emu::frontends {

// Each byte to the UTF-8 form of the Latin-1 character it stands for.
std::string latin1ToUtf8(std::string_view bytes);

// A code (a key, a plug-in id) as the lines write it: "0x1001e".
std::string hexCode(uint32_t code);

namespace json_field {
inline nlohmann::ordered_json value(const std::string& text) { return latin1ToUtf8(text); }
// A path the user wrote, not plug-in bytes: kept as it is, broken UTF-8 replaced.
inline nlohmann::ordered_json value(const std::filesystem::path& path) { return path.string(); }
inline nlohmann::ordered_json value(KeyCode code) { return hexCode(uint32_t(code)); }
inline nlohmann::ordered_json value(Crash::Cause cause) { return causeName(cause); }
template <class T>
  requires std::is_arithmetic_v<T>
nlohmann::ordered_json value(T number) {
  return number;
}
}  // namespace json_field

// What a crash report holds beyond its cause, place and line, when the child saw its signal:
//   {"signal":"SIGSEGV","address":"0x0","pc":"rogue.tap+0x111d","backtrace":[{"offset":
//   "0x111d","function":"crash","file":"/src/rogue.cpp","line":34}, ...]}
// The backtrace holds the plug-in's frames, innermost first; names and lines where the file
// (or its debug file) has them; a function inlined into the next has "inlined":true. Empty for the other crashes.
nlohmann::ordered_json crashDetails(const Crash& crash);

// The JSON object of one record at `tick`; the front end's own records (a saved screen)
// are written the same way.
template <class Record>
nlohmann::ordered_json jsonObject(uint32_t tick, const Record& record) {
  nlohmann::ordered_json line = {{"tick", tick}, {"event", std::string(Record::kName)}};
  static_assert(Record::kFieldNames.size() == std::tuple_size_v<decltype(record.fields())>,
                "a name for each field");
  size_t at = 0;
  auto put = [&](const auto& field) {
    const std::string_view name = Record::kFieldNames[at++];
    if (!name.empty()) line[std::string(name)] = json_field::value(field);
  };
  std::apply([&](const auto&... field) { (put(field), ...); }, record.fields());
  if constexpr (std::is_base_of_v<Crash, Record>) line.update(crashDetails(record));
  return line;
}

// The line of a record, without its newline.
template <class Record>
std::string jsonLine(uint32_t tick, const Record& record) {
  return jsonObject(tick, record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string jsonLine(const Event& event);

// Whether an event is written as a line: a frame is pixels for a screen, not a line.
bool hasLine(const Event& event);

}  // namespace emu::frontends
