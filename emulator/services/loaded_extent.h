// How far memory may be read from an address inside a loaded program or library.
#pragma once

#include <cstddef>
#include <optional>

namespace emu {

// Bytes from `address` to the end of the loaded segment that contains it; nothing when
// no loaded object maps it (heap or stack memory).
std::optional<size_t> loadedExtentFrom(const void* address);

}  // namespace emu
