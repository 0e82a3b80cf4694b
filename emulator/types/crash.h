// How a plug-in's process ended that nobody asked to end: what the supervisor reports
// once the child that ran the plug-in is gone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace emu {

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
                               // in TAP_EventHandler (idle): SIGSEGV (segmentation fault)"
};

// The cause in one word, as the event lines and the web API give it.
constexpr std::string_view causeName(Crash::Cause cause) {
  constexpr std::array<std::string_view, 4> kNames = {"signal", "hang", "exit", "broken"};
  return size_t(cause) < kNames.size() ? kNames[size_t(cause)] : "unknown";
}

}  // namespace emu
