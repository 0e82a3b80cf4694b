/*
 * Writes each receiver event as one JSON object on a line of its own, for a program to read as the
 * run goes on. The on...() methods gather an event's fields and pass them to write(), which puts
 * the present tick and the event's name in front. Text from the plug-in goes through
 * latin1ToUtf8() first, as JSON has to be UTF-8. Codes and addresses are written as hex strings,
 * not numbers.
 */
#include "emulator/frontends/headless/json_events.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace emu::headless {

// Each byte is taken as one Latin-1 character. Those from 0x80 up become two bytes: 0xE9 gives
// 0xC3 0xA9. The text can therefore grow beyond the reserved size.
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

// Writes no leading zeros, so 0 gives "0x0"; the longest result has ten characters and fits the
// buffer.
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

// Gives an empty object unless the crash was a signal with a known program counter, so a caller
// can merge the result without a test.
nlohmann::ordered_json crashDetails(const Crash& crash) {
  nlohmann::ordered_json details = nlohmann::ordered_json::object();
  if (crash.cause != Crash::Cause::Signal || !crash.pc) return details;
  const char* abbreviation = sigabbrev_np(crash.signal);
  // Signal 11 reads "SIGSEGV" on Linux; a number with no abbreviation is written as plain digits.
  details["signal"] = abbreviation ? std::string("SIG") + abbreviation : std::to_string(crash.signal);
  if (crash.address) details["address"] = hexAddress(*crash.address);
  // With an offset the place reads like "name+0x1a0", which does not depend on where the plug-in
  // was loaded; otherwise it is the absolute address.
  details["pc"] = crash.pcOffset ? crash.plugin + "+" + hexAddress(*crash.pcOffset) : hexAddress(*crash.pc);
  nlohmann::ordered_json frames = nlohmann::ordered_json::array();
  for (const CodePlace& place : crash.backtrace) {
    nlohmann::ordered_json frame = {{"offset", hexAddress(place.offset)}};
    if (!place.function.empty()) frame["function"] = place.function;
    // The line number means nothing without its file, so the two appear together or not at all.
    if (!place.file.empty()) {
      frame["file"] = place.file;
      frame["line"] = place.line;
    }
    frames.push_back(std::move(frame));
  }
  details["backtrace"] = std::move(frames);
  return details;
}

JsonEventWriter::JsonEventWriter(std::ostream& out, TickSource now) : out_(out), now_(std::move(now)) {}

void JsonEventWriter::onStarted(int32_t result) { write("started", {{"result", result}}); }

void JsonEventWriter::onSync() { write("sync"); }

void JsonEventWriter::onSound(const SoundEvent& sound) {
  write("sound", {{"file", latin1ToUtf8(sound.file)}, {"path", latin1ToUtf8(sound.diskPath)}});
}

void JsonEventWriter::onPrint(std::string text) { write("print", {{"text", latin1ToUtf8(text)}}); }

void JsonEventWriter::onTerminal(int pts, std::string text) {
  write("terminal", {{"pts", pts}, {"text", latin1ToUtf8(text)}});
}

void JsonEventWriter::onKey(uint32_t code, uint32_t result) {
  write("key", {{"code", hexCode(code)}, {"result", hexCode(result)}});
}

void JsonEventWriter::onExited() { write("exited"); }

void JsonEventWriter::onLog(std::string text) { write("log", {{"text", latin1ToUtf8(text)}}); }

void JsonEventWriter::onFault(std::string what) { write("fault", {{"text", latin1ToUtf8(what)}}); }

void JsonEventWriter::onCrash(const Crash& crash) {
  nlohmann::ordered_json fields = {{"cause", causeName(crash.cause)}, {"where", crash.where}, {"text", crash.line}};
  // Merging puts the signal's details beside the common fields, not in a nested object.
  fields.update(crashDetails(crash));
  write("crashed", std::move(fields));
}

void JsonEventWriter::onShot(const std::filesystem::path& file) {
  // A path the user wrote, not plug-in bytes: kept as it is, any broken UTF-8 replaced below.
  write("shot", {{"file", file.string()}});
}

void JsonEventWriter::onScriptEnd(bool complete, int line) {
  write("script-end", {{"complete", complete}, {"line", line}});
}

void JsonEventWriter::write(std::string_view event, nlohmann::ordered_json fields) {
  nlohmann::ordered_json line = {{"tick", now_()}, {"event", event}};
  // The ordered type keeps insertion order, so "tick" and "event" lead each line.
  line.update(fields);
  // An indent of -1 keeps the object on one line, and newlines inside strings are escaped, so a
  // reader can split at '\n'. Broken UTF-8 is replaced instead of throwing.
  out_ << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  // Flushed per event, so that a reader on a pipe sees it at once and lines already written are
  // not lost in the stream's buffer if the process dies.
  out_.flush();
}

}  // namespace emu::headless
