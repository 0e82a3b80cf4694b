// Where a loaded copy of a plug-in lies in the receiver's memory.
#pragma once

#include <cstdint>

namespace emu {

// An address less `bias` is the plug-in file's own (what a symboliser or addr2line takes);
// [begin, end) spans its loaded segments.
struct PluginMapping {
  uintptr_t bias = 0, begin = 0, end = 0;
  bool contains(uintptr_t address) const { return address >= begin && address < end; }
};

}  // namespace emu
