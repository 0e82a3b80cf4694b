// The headless runner's script: one command a line, read whole before the run starts.
//
//   key NAME | key 0xCODE   press a remote button (names in remote_keys.h) or send a raw code
//   wait TICKS              run that many ticks, one idle event each
//   shot FILE.png           save the composed screen
//   quit                    stop here
//
// Blank lines are skipped; a word starting with '#' comments out the rest of its line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace emu::frontends {

struct KeyCommand {
  uint32_t code;
  bool operator==(const KeyCommand&) const = default;
};
struct WaitCommand {
  uint32_t ticks;
  bool operator==(const WaitCommand&) const = default;
};
struct ShotCommand {
  std::filesystem::path file;
  bool operator==(const ShotCommand&) const = default;
};
struct QuitCommand {
  bool operator==(const QuitCommand&) const = default;
};

struct Command {
  int line;  // 1-based, for messages while the script runs
  std::variant<KeyCommand, WaitCommand, ShotCommand, QuitCommand> action;
};

using Script = std::vector<Command>;

struct ScriptError {
  int line;
  std::string message;
};

// Parses a whole script; key names take the codes of the given remote type. The first bad
// line makes the whole script bad.
std::variant<Script, ScriptError> parseScript(std::string_view text, int remoteType);

}  // namespace emu::frontends
