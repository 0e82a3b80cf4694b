// How a plug-in's process ended that nobody asked to end: what the supervisor reports
// once the child that ran the plug-in is gone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

// One place in a plug-in's code.
struct CodePlace {
  uint64_t offset = 0;   // the address in the plug-in file (its own addresses, as addr2line takes them)
  std::string function;  // "" when nothing names it
  std::string file;      // the source file, "" without line information
  uint32_t line = 0;
  bool inlined = false;  // inlined into the next place (the same code, the caller's line)
};

struct Crash {
  enum class Cause : uint32_t {
    Signal,  // the child died of a signal: the plug-in (or the loader on its file) crashed
    Hang,    // one entry point ran longer than the hang limit; the child was killed
    Exit,    // the child's process ended by itself (the plug-in called the C library's exit)
    Broken,  // the child sent something that is not a message; it was killed
  };
  Cause cause = Cause::Signal;
  int32_t signal = 0;          // Signal: its number; Exit: the exit status
  uint32_t tick = 0;           // the receiver's tick when the entry point was called
  std::string where;           // "loading", "__TAP_Init_", "TAP_Main", "TAP_EventHandler (idle)",
                               // "TAP_EventHandler (key 0x1001e)", or "" between entry points
  std::string line;            // all of it in one line, e.g. "the plug-in crashed at tick 120
                               // in TAP_EventHandler (idle): SIGSEGV (Segmentation fault) at
                               // address 0x0, pc Rogue.tap+0x1234 in crash (rogue.cpp:34)"
  // Signal, when the child's handler saw it: the faulting address (for a fault the system
  // raised), the program counter, and the plug-in's frames, innermost (the program
  // counter's, when it lies in the plug-in) first, named where the file has the names.
  std::optional<uint64_t> address;
  std::optional<uint64_t> pc;
  std::optional<uint64_t> pcOffset;  // the pc as an offset in the plug-in file, when it lies there
  std::string plugin;                // the plug-in file's name, which the offsets are in
  std::vector<CodePlace> backtrace;
};

// The cause in one word, as the event lines and the web API give it.
constexpr std::string_view causeName(Crash::Cause cause) {
  constexpr std::array<std::string_view, 4> kNames = {"signal", "hang", "exit", "broken"};
  return size_t(cause) < kNames.size() ? kNames[size_t(cause)] : "unknown";
}

}  // namespace emu
