/*
 * Parses script text into a list of commands, each with the number of its line. parseScript() cuts
 * the text into lines, splitWords() cuts a line into words, and parseLine() turns the words into
 * an action or a complaint. The words are views into the caller's text, while the finished
 * commands own their data. Nothing here runs a command or touches a file.
 */
#include "emulator/frontends/common/script.h"

#include <charconv>
#include <optional>
#include <string>

#include "emulator/core/remote_keys.h"

namespace emu::frontends {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of one line, up to a word that starts a comment.
std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    // A '#' counts only at the start of a word, so "a#b" stays one word.
    if (i == line.size() || line[i] == '#') break;
    size_t end = i;
    while (end < line.size() && !isBlank(line[end])) ++end;
    words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

// The whole text has to be a number that fits 32 bits: "", "12x", "-1" and "4294967296" in base 10
// all give nothing.
std::optional<uint32_t> parseNumber(std::string_view text, int base) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Changes only ASCII letters, so the result does not depend on the locale.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A word of the script as a complaint shows it: quoted, and cut short, so that a line of a
// damaged or foreign file gives a line a person can read.
std::string quoted(std::string_view word) {
  constexpr size_t kShown = 60;
  if (word.size() <= kShown) return "'" + std::string(word) + "'";
  return "'" + std::string(word.substr(0, kShown)) + "...' (" + std::to_string(word.size()) + " bytes)";
}

using Action = decltype(Command::action);
using LineResult = std::variant<Action, std::string>;

// Anything longer than two characters that starts with 0x is a raw code and is never looked up as
// a name; a bare "0x" is treated as a name. Button names match in any case.
LineResult parseKey(std::string_view arg, int remoteType) {
  if (arg.size() > 2 && arg[0] == '0' && (arg[1] == 'x' || arg[1] == 'X')) {
    if (auto code = parseNumber(arg.substr(2), 16)) return KeyCommand{*code};
    return "bad key code " + quoted(arg) + " (want 0x and up to 8 hex digits)";
  }
  if (auto code = remoteKeyCode(lowerCase(arg), remoteType)) return KeyCommand{*code};
  return "unknown key " + quoted(arg);
}

// Needs at least one word, since words[0] is read unchecked; parseScript() skips empty lines
// first.
LineResult parseLine(const std::vector<std::string_view>& words, int remoteType) {
  const std::string_view command = words[0];
  const size_t args = words.size() - 1;
  // Gives the complaint, or nothing when the count fits. The wording covers only counts of zero
  // and one.
  auto wantArgs = [&](size_t count, std::string_view usage) -> std::optional<std::string> {
    if (args == count) return std::nullopt;
    return quoted(command) + " takes " + (count ? "one argument" : "no arguments") +
           ": " + std::string(usage);
  };
  if (command == "key") {
    if (auto bad = wantArgs(1, "key NAME or key 0xCODE")) return *bad;
    return parseKey(words[1], remoteType);
  }
  if (command == "wait") {
    if (auto bad = wantArgs(1, "wait TICKS")) return *bad;
    if (auto ticks = parseNumber(words[1], 10)) return WaitCommand{*ticks};
    return "bad tick count " + quoted(words[1]);
  }
  if (command == "shot") {
    if (auto bad = wantArgs(1, "shot FILE.png")) return *bad;
    const std::string_view file = words[1];
    // The size test guards the substr() and also refuses a bare ".png"; "a.png" is the shortest
    // name that passes.
    if (file.size() <= 4 || lowerCase(file.substr(file.size() - 4)) != ".png") {
      return "a shot is a PNG file: " + quoted(file) + " does not end in .png";
    }
    return ShotCommand{std::filesystem::path(file)};
  }
  if (command == "quit") {
    if (auto bad = wantArgs(0, "quit")) return *bad;
    return QuitCommand{};
  }
  return "unknown command " + quoted(command) + " (want key, wait, shot or quit)";
}

}  // namespace

std::variant<Script, ScriptError> parseScript(std::string_view text, int remoteType) {
  Script script;
  int lineNumber = 0;
  while (!text.empty()) {
    // Blank and comment lines are counted too, so "key ok", an empty line and "quit" give line
    // numbers 1 and 3.
    ++lineNumber;
    const size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    // A last line without a newline is still parsed, and a newline at the very end does not start
    // another line.
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    const std::vector<std::string_view> words = splitWords(line);
    if (words.empty()) continue;
    LineResult result = parseLine(words, remoteType);
    if (auto* message = std::get_if<std::string>(&result)) return ScriptError{lineNumber, *message};
    script.push_back(Command{lineNumber, std::get<Action>(std::move(result))});
  }
  return script;
}

}  // namespace emu::frontends
