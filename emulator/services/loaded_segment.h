// What a loaded program or library maps at an address.
#pragma once

#include <cstddef>
#include <optional>

namespace emu {

struct LoadedSegment {
  size_t extent;  // bytes from the address to the end of the segment
  bool writable;
};

// The loaded segment that holds `address`; nothing when no loaded object maps it (heap
// or stack memory).
std::optional<LoadedSegment> loadedSegmentOf(const void* address);

}  // namespace emu
