/*
 * Turns the words of the command line into one CommandLine value: a help request, a usage error,
 * or the options of run or serve. parseCommandLine pulls words from an ArgumentReader, sorts them
 * into plug-in, flags and valued options, and passes the values to small parsers that give nothing
 * for bad text. The first error found ends the parse, and its message quotes the offending word or
 * value where there is one. usageText is the help for the same options, written by hand, so the
 * two have to be changed together.
 */
#include "emulator/frontends/common/options.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "emulator/core/remote_keys.h"
#include "emulator/types/settings.h"

namespace emu::frontends {
namespace {

// The whole text has to be the number: "12x", "-1", an empty text and anything past 32 bits give
// nothing. A leading zero does not mean octal, so "010" is 10, while "0x1001e" is 65566.
std::optional<uint32_t> parseUnsigned(std::string_view text) {
  int base = 10;
  // A bare "0x" is too short for this test, is read as decimal, stops at the x and is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Walks the arguments, splitting "--name=value" and taking separate values when asked.
class ArgumentReader {
 public:
  // The reader keeps views only, so the argument array and its strings must outlive it and every
  // word taken from it.
  explicit ArgumentReader(std::span<const char* const> args) : args_(args) {}

  // To be asked before word(), which reads the next argument without a bounds check.
  bool done() const { return next_ == args_.size(); }

  // The next word; for "--name=value" only "--name", keeping the value for value().
  std::string_view word() {
    std::string_view word = args_[next_++];
    // Drops a value the previous option left untaken, so it cannot pass to this one.
    inlineValue_.reset();
    if (word.starts_with("--")) {
      // Only the first equals sign splits: "--record=a=b" gives "--record" and the value "a=b".
      if (size_t equals = word.find('='); equals != std::string_view::npos) {
        inlineValue_ = word.substr(equals + 1);
        word = word.substr(0, equals);
      }
    }
    return word;
  }

  // Must be asked before value(), which takes the inline value away.
  bool hasInlineValue() const { return inlineValue_.has_value(); }

  // The inline value comes first; without one the next argument is used up as it stands, even if
  // it begins with "--". Nothing is returned only when the arguments have run out.
  std::optional<std::string_view> value() {
    if (inlineValue_) return std::exchange(inlineValue_, std::nullopt);
    if (done()) return std::nullopt;
    return std::string_view(args_[next_++]);
  }

 private:
  std::span<const char* const> args_;
  size_t next_ = 0;
  // "--disk=" leaves a value that is present but empty, which is not the same as having none.
  std::optional<std::string_view> inlineValue_;
};

// Seconds, whole or with a fraction, to milliseconds; nothing for anything else or more
// than a day.
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
  // Written as !(seconds >= 0) so that "nan", which from_chars accepts, is refused along with
  // negative numbers; "inf" fails the upper bound.
  if (text.empty() || ec != std::errc() || ptr != end || !(seconds >= 0) || seconds > 86400) return std::nullopt;
  // The cast cuts off the fraction, so adding a half first rounds to the nearest: "0.0126" is
  // 12.6, then 13.1, then 13 ms.
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000 + 0.5));
}

// "0,3,7" (each 0 to 255) or "none".
std::optional<std::vector<int>> parseTerminals(std::string_view text) {
  std::vector<int> numbers;
  // An empty list is a valid answer here, distinct from the nullopt that reports bad text.
  if (text == "none") return numbers;
  while (true) {
    const size_t comma = text.find(',');
    // Without a comma, substr(0, npos) takes all that is left. An empty piece, as in "0,,3" or
    // "0,", is refused by parseUnsigned. Order and repeats are kept.
    const std::optional<uint32_t> number = parseUnsigned(text.substr(0, comma));
    if (!number || *number > 255) return std::nullopt;
    numbers.push_back(int(*number));
    if (comma == std::string_view::npos) return numbers;
    text.remove_prefix(comma + 1);
  }
}

// Bytes, with K, M or G for binary kilo-, mega- and gigabytes; at least 16 MiB.
std::optional<uint64_t> parseBytes(std::string_view text) {
  uint64_t scale = 1;
  if (!text.empty()) {
    const char unit = text.back();
    scale = unit == 'K' || unit == 'k' ? 1u << 10 : unit == 'M' || unit == 'm' ? 1u << 20 : unit == 'G' || unit == 'g' ? 1u << 30 : 1;
    // Only a recognised unit letter is cut off; any other letter stays and makes the number parse
    // fail. "K" alone leaves an empty text, which is refused below.
    if (scale != 1) text.remove_suffix(1);
  }
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The bound is divided by the scale instead of multiplying the value first, so the products
  // below stay within 2^50 and cannot overflow. With G the largest number accepted is 1048576.
  if (text.empty() || ec != std::errc() || ptr != end || value > (uint64_t(1) << 50) / scale) return std::nullopt;
  // The minimum applies to the scaled size: "16M" is 16777216 and passes, "2M" is 2097152 and does
  // not.
  if (value * scale < (uint64_t(16) << 20)) return std::nullopt;
  return value * scale;
}

// Both the --hide check and hideableNames() read this table, but the --hide error message and the
// usage text spell the names out and need the same change.
constexpr std::string_view kHideable[] = {"_osdInfo", "_tapTask", "_curTapTask", "program"};

UsageError missingValue(std::string_view option) {
  return UsageError{"option " + std::string(option) + " needs a value"};
}

}  // namespace

// The span points at a constant with static lifetime, so callers may keep it.
std::span<const std::string_view> hideableNames() { return kHideable; }

CommandLine parseCommandLine(std::span<const char* const> args) {
  // Help is looked for in all the arguments before anything is parsed, so "run --bogus --help"
  // shows the help and not an error.
  for (std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") return HelpRequest{};
  }
  ArgumentReader reader(args);
  if (reader.done()) return UsageError{"no command given"};
  const std::string_view command = reader.word();
  // Only run and serve are parsed here; a caller that offers test and check has to pick them out
  // before this call.
  if (command != "run" && command != "serve") {
    return UsageError{"unknown command '" + std::string(command) + "' (the commands are run, serve, test and check)"};
  }
  const bool serve = command == "serve";
  RunOptions options;
  // Filled only by the serve options. The shared ones go to `options` for either command and are
  // moved in here at the end.
  ServeOptions web;
  bool havePlugin = false;
  while (!reader.done()) {
    const std::string_view word = reader.word();
    // One dash does not make an option: apart from -h, caught above, such a word is taken as the
    // plug-in's path.
    if (!word.starts_with("--")) {
      if (havePlugin) return UsageError{"more than one plug-in given: '" + std::string(word) + "'"};
      options.plugin = word;
      havePlugin = true;
      continue;
    }
    // The conditional below picks a field and sets it to true. Its last branch takes whatever is
    // left, so a new flag added to this test needs its own branch, or it would set changeDirSwap.
    if (word == "--virtual-clock" || word == "--change-dir-swap" || word == "--trace" || word == "--core-dumps") {
      // Without this check "--trace=0" would turn tracing on, since the value is never looked at.
      if (reader.hasInlineValue()) return UsageError{"option " + std::string(word) + " takes no value"};
      (word == "--virtual-clock" ? options.virtualClock
       : word == "--trace"       ? options.trace
       : word == "--core-dumps"  ? options.sandbox.coreDumps
                                 : options.changeDirSwap) = true;
      continue;
    }
    // Options both commands take. Each name in these three tables needs a branch in the chain
    // below, because a name without one ends in the --remote error.
    constexpr std::string_view kValued[] = {"--disk",       "--system-id", "--remote",
                                            "--hang-limit", "--fail-alloc", "--fail-alloc-above",
                                            "--terminals",  "--hide",       "--sandbox",
                                            "--memory-limit"};
    constexpr std::string_view kRunOnly[] = {"--script", "--record"};
    constexpr std::string_view kServeOnly[] = {"--port", "--listen", "--allow-host"};
    const auto known = [&word](const auto& names) {
      return std::find(std::begin(names), std::end(names), word) != std::end(names);
    };
    // Names are checked before a value is taken, so an unknown option is reported as such even
    // when it comes last. "run --port 80" fails here, as --port belongs to serve.
    if (!known(kValued) && !(serve ? known(kServeOnly) : known(kRunOnly))) {
      return UsageError{"unknown option '" + std::string(word) + "' for " + std::string(command)};
    }
    const std::optional<std::string_view> value = reader.value();
    // An empty value counts as missing, so the branches below have at least one character to work
    // with.
    if (!value || value->empty()) return missingValue(word);
    if (word == "--disk") {
      // A repeated option replaces its earlier value, except --hide and --allow-host, which add to
      // a list.
      options.disk = *value;
    } else if (word == "--script") {
      options.script = *value;
    } else if (word == "--record") {
      options.record = *value;
    } else if (word == "--port") {
      const std::optional<uint32_t> port = parseUnsigned(*value);
      // The range check has to come before the cast to 16 bits, which would turn 65536 into 0.
      if (!port || *port > 65535) return UsageError{"--port wants 0 to 65535, not '" + std::string(*value) + "'"};
      web.port = uint16_t(*port);
    } else if (word == "--listen") {
      web.address = *value;
    } else if (word == "--allow-host") {
      web.allowedHosts.emplace_back(*value);
    } else if (word == "--system-id") {
      // Parsed straight into the optional field, so a bad number shows as an empty one and is
      // reported at once.
      options.systemId = parseUnsigned(*value);
      if (!options.systemId) {
        return UsageError{"--system-id wants a number, not '" + std::string(*value) + "'"};
      }
    } else if (word == "--hang-limit") {
      const auto limit = parseSeconds(*value);
      if (!limit) return UsageError{"--hang-limit wants seconds (0 for none), not '" + std::string(*value) + "'"};
      // Zero is passed on as 0 ms, which the help defines as no limit; "2.5" becomes 2500 ms.
      options.hangLimit = *limit;
    } else if (word == "--fail-alloc") {
      const bool persistent = value->ends_with('+');
      // The plus sign is cut off first because parseUnsigned refuses trailing characters. "3+"
      // gives failNth 3 with persistent set; "+" alone leaves nothing to parse and is an error.
      const std::optional<uint32_t> n = parseUnsigned(persistent ? value->substr(0, value->size() - 1) : *value);
      // Allocations are counted from 1, so 0 would name none.
      if (!n || *n == 0) {
        return UsageError{"--fail-alloc wants N or N+ (N from 1), not '" + std::string(*value) + "'"};
      }
      options.allocationFaults.failNth = *n;
      options.allocationFaults.persistent = persistent;
    } else if (word == "--fail-alloc-above") {
      const std::optional<uint32_t> bytes = parseUnsigned(*value);
      // Zero is accepted here, unlike for --fail-alloc: it is a size to exceed, not a count.
      if (!bytes) return UsageError{"--fail-alloc-above wants a number of bytes, not '" + std::string(*value) + "'"};
      options.allocationFaults.failAbove = *bytes;
    } else if (word == "--terminals") {
      options.terminals = parseTerminals(*value);
      if (!options.terminals) {
        return UsageError{"--terminals wants numbers 0-255 with commas, or none, not '" + std::string(*value) + "'"};
      }
    } else if (word == "--sandbox") {
      using Mode = supervision::SandboxOptions::Mode;
      // Must stay ahead of the mapping below, whose last branch is Off: without this test a
      // misspelt word would switch the sandbox off.
      if (*value != "on" && *value != "require" && *value != "off") {
        return UsageError{"--sandbox wants on, require or off, not '" + std::string(*value) + "'"};
      }
      options.sandbox.mode = *value == "on" ? Mode::On : *value == "require" ? Mode::Require : Mode::Off;
    } else if (word == "--memory-limit") {
      // Read in 64 bits, as a limit such as 4G is already one more than 32 bits can hold.
      const std::optional<uint64_t> bytes = parseBytes(*value);
      if (!bytes) {
        return UsageError{"--memory-limit wants bytes, with K, M or G, of 16M or more, not '" + std::string(*value) + "'"};
      }
      options.sandbox.memoryLimit = *bytes;
    } else if (word == "--hide") {
      if (std::find(std::begin(kHideable), std::end(kHideable), *value) == std::end(kHideable)) {
        return UsageError{"--hide wants _osdInfo, _tapTask, _curTapTask or program, not '" + std::string(*value) + "'"};
      }
      options.hidden.emplace_back(*value);
    } else if (word == "--remote" && (*value == "1" || *value == "2")) {
      // The branch condition has let only "1" and "2" through, so anything but "1" is 2.
      options.remoteType = *value == "1" ? 1 : 2;
    } else {
      // Only --remote with a bad value gets here, as every other accepted name has its own branch
      // above.
      return UsageError{"--remote wants 1 or 2, not '" + std::string(*value) + "'"};
    }
  }
  // Can only be checked after the loop, since the plug-in may stand before, between or after the
  // options.
  if (!havePlugin) return UsageError{"no plug-in file given"};
  if (serve) {
    web.receiver = std::move(options);
    return web;
  }
  return options;
}

// The button names come from remoteButtons() and the default system id from Settings, so those two
// follow the code. The other defaults, such as port 8080 or the 5 second hang limit, are plain
// text here and must be edited when they change.
std::string usageText() {
  std::string keys;
  for (const RemoteButton& button : remoteButtons()) {
    // A space goes before every name but the first, so the list has none at either end.
    keys += keys.empty() ? "" : " ";
    keys += button.name;
  }
  // Neighbouring literals are joined at compile time; only the system id and the key list are
  // added at run time. A new line of help needs its own \n inside the quotes.
  return "Usage: receiver-emu run PLUGIN [options]\n"
         "       receiver-emu serve PLUGIN [options]\n"
         "       receiver-emu test PLUGIN DIR [--rebaseline] [options]  (receiver-emu test --help)\n"
         "       receiver-emu check PLUGIN     (receiver-emu check --help)\n"
         "       receiver-emu --list-calls     the interface calls this receiver implements\n"
         "\n"
         "Loads a receiver plug-in (a .tap file), starts it and delivers its events without a\n"
         "screen. Everything the receiver reports is printed as one JSON object a line on\n"
         "stdout, each with \"tick\" and \"event\" (started, sync, sound, print, terminal, key,\n"
         "exited, shot, log, fault, crashed, and call with --trace).\n"
         "\n"
         "Options:\n"
         "  --disk DIR       use DIR as the receiver's disk; changes stay. Without it the run\n"
         "                   gets a scratch copy of the default disk ($PLIMBO_DISK, else the\n"
         "                   installed one in ../share/receiver-emu/disk beside the program,\n"
         "                   else the build's disk folder), removed afterwards.\n"
         "  --virtual-clock  time moves one tick per idle event, as fast as the machine goes;\n"
         "                   otherwise ticks follow the real clock, 100 a second.\n"
         "  --script FILE    drive the run from FILE (below) and stop after its last command.\n"
         "                   Without a script the run lasts until the plug-in exits, or until\n"
         "                   SIGINT or SIGTERM.\n"
         "  --system-id N    the receiver model's id the plug-in sees (decimal or 0x hex;\n"
         "                   default " + std::to_string(Settings{}.systemId) + ").\n"
         "  --remote 1|2     the remote control's type; type 2 sends other codes for the\n"
         "                   colour and arrow buttons (default 1).\n"
         "  --hang-limit S   a plug-in that stays in one of its entry points (TAP_Main, the\n"
         "                   event handler) longer than S seconds of the PC's clock is\n"
         "                   stopped and reported as hung (default 5; 0: no limit).\n"
         "  --record FILE    write the keys of the run to FILE as a script of wait and key\n"
         "                   lines, which --virtual-clock --script replays.\n"
         "  --trace          report every call the plug-in makes, to the interface and to the\n"
         "                   C library (dlopen, dlsym, open, write...), with its arguments and\n"
         "                   result, once it has returned: a \"call\" event with \"text\", e.g.\n"
         "                   TAP_Osd_Create(0,0,720,576,0,2) = 1. Strings are quoted, bytes\n"
         "                   outside printable ASCII as \\xNN, pointers as ptr (0 when null).\n"
         "  --sandbox on|require|off\n"
         "                   the plug-in's process is confined once its file is read (default\n"
         "                   on): it reaches no file outside the disk folder (Landlock), runs\n"
         "                   no program, makes no process, thread or socket, traces, writes or\n"
         "                   signals no other process, raises no limit and makes no executable\n"
         "                   memory (seccomp); each refused call is a \"fault\" event. Where the\n"
         "                   system lacks a mechanism (qemu-user has neither) one line says\n"
         "                   what is missing; require makes that an error; off is for\n"
         "                   debugging a plug-in with the PC's tools.\n"
         "  --memory-limit BYTES\n"
         "                   the most data memory the plug-in's process may have, with K, M\n"
         "                   or G (default 1G; the game needs a few tens of megabytes).\n"
         "  --core-dumps     a crash of the plug-in may leave a core file (off by default).\n"
         "  --help           this text.\n"
         "\n"
         "Fault injection, to try a plug-in's error paths (each simulated failure is reported\n"
         "as a \"fault\" event):\n"
         "  --fail-alloc N   the Nth allocation of the plug-in (TAP_MemAlloc, TAP_Osd_SaveBox)\n"
         "                   fails, counted from the load; N+ fails it and every later one.\n"
         "  --fail-alloc-above BYTES\n"
         "                   every allocation of more than BYTES fails.\n"
         "  --terminals LIST the pseudo-terminals /dev/pts/N that open, as numbers with commas\n"
         "                   (\"0,3\"), or none (default 0).\n"
         "  --hide NAME      the loader does not find NAME: _osdInfo, _tapTask, _curTapTask, or\n"
         "                   program (opening the running program fails). May be repeated.\n"
         "  --change-dir-swap\n"
         "                   TAP_Hdd_ChangeDir gives 0 for success and 1 for failure, as some\n"
         "                   receivers do.\n"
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
         "The plug-in runs in a child process: if it crashes (a signal in its code or in the\n"
         "system loader) or hangs, one line on stderr and a \"crashed\" event say where and at\n"
         "which tick, and the scratch disk is removed all the same.\n"
         "\n"
         "serve: the same receiver in a web page, with a remote control, sound and an\n"
         "automation API (emulator/frontends/web/README.md). It prints the address it\n"
         "listens on and serves until SIGINT or SIGTERM; the plug-in can be started again\n"
         "from the page after it has ended or crashed. It takes the options above but\n"
         "--script and --record (--virtual-clock: the clock starts paused and moves by\n"
         "POST /api/clock/step or /api/advance until it is run), and:\n"
         "  --port N         the TCP port (default 8080; 0 picks a free one).\n"
         "  --listen ADDR    the address to listen on (default 127.0.0.1, this machine\n"
         "                   only; 0.0.0.0 opens it to the network).\n"
         "  --allow-host NAME  a host name the server answers to besides the address and\n"
         "                   localhost (repeatable); requests for other names get 403.\n"
         "The page comes from $PLIMBO_WEB_DIR, else ../share/receiver-emu/page beside an\n"
         "installed program, else the source tree.\n"
         "\n"
         "Exit status: 0 after a run (also one stopped by SIGINT or SIGTERM); 1 when a run\n"
         "fails (a shot cannot be saved, or the event output is closed); 2 for a bad command\n"
         "line or script, a missing disk, a file that is not a plug-in, a recording that\n"
         "cannot be made, or (serve) an address that cannot be listened on; 3 when the\n"
         "plug-in crashed; 4 when it hung past the --hang-limit.\n";
}

}  // namespace emu::frontends
