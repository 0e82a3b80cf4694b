// What the system loader reads of a plug-in file before the plug-in's own code runs: the
// program headers, the dynamic section, the symbol and hash tables and the relocation
// tables. The loader trusts them; a damaged one makes it read or write anywhere, or stop
// on an assertion, inside the receiver's own process. So every table is checked here
// first, each offset and size without overflow.
#pragma once

#include <cstdint>
#include <span>

#include "emulator/types/result.h"

namespace emu {

// The most memory a plug-in's segments may span: more than a receiver has.
inline constexpr uint64_t kMaxLoadedBytes = 64u << 20;

// `file` is an ELF shared object for this machine whose header has been checked.
Status checkLoadable(std::span<const uint8_t> file);

}  // namespace emu
