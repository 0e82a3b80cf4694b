/*
 * Turns the words after the program name into run settings, a request for help or a usage message,
 * and builds the help text. The parse is one pass from left to right: ArgumentReader hands out a
 * word, the loop in parseCommandLine decides what it is and asks the reader for a value when the
 * option takes one. The first mistake ends the parse with a UsageError. Paths are stored without
 * being looked up, so a missing file does not show at this stage.
 */
#include "emulator/frontends/headless/options.h"

#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "emulator/core/remote_keys.h"
#include "emulator/types/settings.h"

namespace emu::headless {
namespace {

// Gives a number only when the whole text is one. "0x1F" loses its prefix and is read in base 16
// as 31; a bare "0x" is too short for the prefix test and fails in base 10 at the x.
std::optional<uint32_t> parseUnsigned(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  // The end test refuses trailing characters, so "12a" is not taken as 12. The error code refuses
  // a number above 4294967295 instead of letting it wrap.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Walks the arguments, splitting "--name=value" and taking separate values when asked.
class ArgumentReader {
 public:
  explicit ArgumentReader(std::span<const char* const> args) : args_(args) {}

  // word() indexes without a bounds check, so this must be asked before it.
  bool done() const { return next_ == args_.size(); }

  // The next word; for "--name=value" only "--name", keeping the value for value().
  std::string_view word() {
    std::string_view word = args_[next_++];
    // An inline value nobody asked for must not pass to the next option.
    inlineValue_.reset();
    if (word.starts_with("--")) {
      // The first equals sign splits, so "--disk=a=b" gives "--disk" and "a=b". Words without the
      // two dashes stay whole, which lets a plug-in path hold an equals sign.
      if (size_t equals = word.find('='); equals != std::string_view::npos) {
        inlineValue_ = word.substr(equals + 1);
        word = word.substr(0, equals);
      }
    }
    return word;
  }

  bool hasInlineValue() const { return inlineValue_.has_value(); }

  // The inline value comes first and is handed out once; without one the next argument is
  // consumed, even if it starts with dashes. Gives nothing when the arguments have run out.
  std::optional<std::string_view> value() {
    if (inlineValue_) return std::exchange(inlineValue_, std::nullopt);
    if (done()) return std::nullopt;
    return std::string_view(args_[next_++]);
  }

 private:
  std::span<const char* const> args_;
  size_t next_ = 0;
  std::optional<std::string_view> inlineValue_;
};

UsageError missingValue(std::string_view option) {
  return UsageError{"option " + std::string(option) + " needs a value"};
}

}  // namespace

CommandLine parseCommandLine(std::span<const char* const> args) {
  // Help is looked for in every position before the parse, so it wins over any mistake elsewhere
  // on the line.
  for (std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") return HelpRequest{};
  }
  ArgumentReader reader(args);
  if (reader.done()) return UsageError{"no command given"};
  if (std::string_view command = reader.word(); command != "run") {
    return UsageError{"unknown command '" + std::string(command) + "' (the command is run)"};
  }
  RunOptions options;
  bool havePlugin = false;
  // An option given twice keeps its later value, as each assignment overwrites the one before; a
  // second plug-in is refused instead.
  while (!reader.done()) {
    const std::string_view word = reader.word();
    if (!word.starts_with("--")) {
      if (havePlugin) return UsageError{"more than one plug-in given: '" + std::string(word) + "'"};
      options.plugin = word;
      havePlugin = true;
      continue;
    }
    if (word == "--virtual-clock") {
      if (reader.hasInlineValue()) return UsageError{"option --virtual-clock takes no value"};
      options.virtualClock = true;
      continue;
    }
    // The chain below ends in a branch that takes whatever is left to be --remote. A new option
    // with a value therefore needs its name here and a branch of its own there.
    if (word != "--disk" && word != "--script" && word != "--system-id" && word != "--remote") {
      return UsageError{"unknown option '" + std::string(word) + "'"};
    }
    const std::optional<std::string_view> value = reader.value();
    // "--disk=" gives an empty value and counts as missing, just like "--disk" as the last word.
    if (!value || value->empty()) return missingValue(word);
    if (word == "--disk") {
      options.disk = *value;
    } else if (word == "--script") {
      options.script = *value;
    } else if (word == "--system-id") {
      options.systemId = parseUnsigned(*value);
      if (!options.systemId) {
        return UsageError{"--system-id wants a number, not '" + std::string(*value) + "'"};
      }
    } else if (*value == "1" || *value == "2") {
      options.remoteType = *value == "1" ? 1 : 2;
    } else {
      return UsageError{"--remote wants 1 or 2, not '" + std::string(*value) + "'"};
    }
  }
  if (!havePlugin) return UsageError{"no plug-in file given"};
  return options;
}

std::string usageText() {
  std::string keys;
  for (const RemoteButton& button : remoteButtons()) {
    keys += keys.empty() ? "" : " ";
    keys += button.name;
  }
  return "Usage: receiver-emu run PLUGIN [options]\n"
         "\n"
         "Loads a receiver plug-in (a .tap file), starts it and delivers its events without a\n"
         "screen. Everything the receiver reports is printed as one JSON object a line on\n"
         "stdout, each with \"tick\" and \"event\" (started, sync, sound, print, terminal, key,\n"
         "exited, shot, log).\n"
         "\n"
         "Options:\n"
         "  --disk DIR       use DIR as the receiver's disk; changes stay. Without it the run\n"
         "                   gets a scratch copy of the default disk (the build's disk folder,\n"
         "                   or $PLIMBO_DISK), removed afterwards.\n"
         "  --virtual-clock  time moves one tick per idle event, as fast as the machine goes;\n"
         "                   otherwise ticks follow the real clock, 100 a second.\n"
         "  --script FILE    drive the run from FILE (below) and stop after its last command.\n"
         "                   Without a script the run lasts until the plug-in exits, or until\n"
         "                   SIGINT or SIGTERM.\n"
         "  --system-id N    the receiver model's id the plug-in sees (decimal or 0x hex;\n"
         "                   default " + std::to_string(Settings{}.systemId) + ").\n"
         "  --remote 1|2     the remote control's type; type 2 sends other codes for the\n"
         "                   colour and arrow buttons (default 1).\n"
         "  --help           this text.\n"
         "\n"
         "Script: one command a line; blank lines are skipped and '#' starts a comment.\n"
         "  key NAME         press a button of the remote, by name (any case):\n"
         "                   " + keys + "\n"
         "  key 0xCODE       send a raw key code\n"
         "  wait TICKS       run TICKS ticks, one idle event each\n"
         "  shot FILE.png    save the 720x576 screen (relative to the current folder;\n"
         "                   missing folders are made)\n"
         "  quit             stop the run\n"
         "The script is checked whole before the run; a bad line stops it with its number.\n"
         "\n"
         "Exit status: 0 after a run; 1 when a run fails (a shot cannot be saved, or the event\n"
         "output is closed); 2 for a bad command line or script, a missing disk, or a file\n"
         "that is not a plug-in.\n";
}

}  // namespace emu::headless
