// The plug-in's heap: every block is accounted (live blocks, peak) and allocations can be
// made to fail on a countdown, once or from then on, or above a size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "emulator/types/settings.h"

namespace emu {

class Memory {
 public:
  Memory() = default;
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;
  ~Memory() { releaseAll(); }

  void setFaults(const AllocationFaults& faults);
  // The most bytes the plug-in may hold at once: a receiver has tens of MB.
  void setLimit(uint64_t bytes) { limit_ = bytes; }
  uint64_t limit() const { return limit_; }
  bool fits(uint32_t size) const { return liveBytes_ <= limit_ && size <= limit_ - liveBytes_; }
  void failNth(uint32_t n, bool persistent);  // 1 = the next allocation; 0 stops
  void failAbove(uint32_t size);

  void* allocate(uint32_t size);  // null when a fault strikes, past the limit, or no memory is left
  bool release(const void* block);  // false for a block this allocator did not hand out

  std::optional<uint32_t> sizeOf(const void* block) const;  // nothing for a block not handed out
  // The bytes from `address` to the end of the block that holds it; nothing when no block does.
  std::optional<size_t> extentFrom(const void* address) const;
  size_t liveBlocks() const { return blocks_.size(); }
  uint64_t liveBytes() const { return liveBytes_; }
  uint64_t peakBytes() const { return peakBytes_; }
  uint64_t allocations() const { return allocations_; }
  uint64_t faults() const { return faults_; }
  void releaseAll();

 private:
  bool faultStrikes(uint32_t size);

  std::map<const uint8_t*, uint32_t> blocks_;  // by address, so that any address finds its block
  uint64_t liveBytes_ = 0, peakBytes_ = 0, allocations_ = 0, faults_ = 0;
  uint32_t countdown_ = 0;
  bool persistent_ = false, failing_ = false;
  uint32_t failAbove_ = UINT32_MAX;
  uint64_t limit_ = UINT64_MAX;
};

// Why `size` more bytes do not fit: "N bytes would pass the plug-in heap of M bytes (K in use)".
std::string heapFull(const Memory& memory, uint32_t size);

// Called at every simulated allocation failure: a place for a debugger breakpoint.
void onSimulatedAllocationFailure();

}  // namespace emu
