// The plug-in's heap: every block is accounted (live blocks, peak) and allocations can be
// made to fail on a countdown, once or from then on, or above a size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "emulator/types/settings.h"

namespace emu {

class Memory {
 public:
  Memory() = default;
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;
  ~Memory() { releaseAll(); }

  void setFaults(const AllocationFaults& faults);
  void failNth(uint32_t n, bool persistent);  // 1 = the next allocation; 0 stops
  void failAbove(uint32_t size);

  void* allocate(uint32_t size);  // null when a fault strikes or no memory is left
  bool release(const void* block);  // false for a block this allocator did not hand out

  std::optional<uint32_t> sizeOf(const void* block) const;  // nothing for a block not handed out
  size_t liveBlocks() const { return blocks_.size(); }
  uint64_t liveBytes() const { return liveBytes_; }
  uint64_t peakBytes() const { return peakBytes_; }
  uint64_t allocations() const { return allocations_; }
  uint64_t faults() const { return faults_; }
  void releaseAll();

 private:
  bool faultStrikes(uint32_t size);

  std::unordered_map<const void*, uint32_t> blocks_;
  uint64_t liveBytes_ = 0, peakBytes_ = 0, allocations_ = 0, faults_ = 0;
  uint32_t countdown_ = 0;
  bool persistent_ = false, failing_ = false;
  uint32_t failAbove_ = UINT32_MAX;
};

// Called at every simulated allocation failure: a place for a debugger breakpoint.
void onSimulatedAllocationFailure();

}  // namespace emu
