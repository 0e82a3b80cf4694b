/*
 * Hands out malloc blocks and records each by address and size, so that release() frees only what
 * allocate() gave and extentFrom() can place an address inside a block. An allocation passes the
 * simulated faults first, then the heap limit, then malloc; null can come from any of the three,
 * but only a simulated fault raises faults_.
 */
#include "emulator/services/memory.h"

#include <algorithm>
#include <cstdlib>

namespace emu {

void onSimulatedAllocationFailure() {
  // Deliberately empty; the call itself is what a breakpoint catches.
  asm volatile("");
}

std::string heapFull(const Memory& memory, uint32_t size) {
  return std::to_string(size) + " bytes would pass the plug-in heap of " + std::to_string(memory.limit()) +
         " bytes (" + std::to_string(memory.liveBytes()) + " in use)";
}

void Memory::setFaults(const AllocationFaults& faults) {
  failNth(faults.failNth, faults.persistent);
  failAbove(faults.failAbove);
}

void Memory::failNth(uint32_t n, bool persistent) {
  countdown_ = n;
  persistent_ = persistent;
  failing_ = false;
}

void Memory::failAbove(uint32_t size) { failAbove_ = size; }

// With failNth(3, false) the countdown goes 3, 2, 1, 0: two allocations pass and the third fails.
// If persistent, failing_ then fails all later ones until failNth() is called again. A size above
// failAbove_ fails without using up the countdown.
bool Memory::faultStrikes(uint32_t size) {
  if (size > failAbove_) return true;
  if (failing_) return true;
  if (countdown_ == 0) return false;
  if (--countdown_ != 0) return false;
  failing_ = persistent_;
  return true;
}

void* Memory::allocate(uint32_t size) {
  ++allocations_;
  if (faultStrikes(size)) {
    ++faults_;
    onSimulatedAllocationFailure();
    return nullptr;
  }
  if (!fits(size)) return nullptr;
  // malloc(0) may return null, which would look like a failure, so one byte is asked for; the
  // recorded size stays 0.
  void* block = std::malloc(size ? size : 1);
  if (!block) return nullptr;
  blocks_.emplace(static_cast<const uint8_t*>(block), size);
  liveBytes_ += size;
  if (liveBytes_ > peakBytes_) peakBytes_ = liveBytes_;
  return block;
}

bool Memory::release(const void* block) {
  auto it = blocks_.find(static_cast<const uint8_t*>(block));
  if (it == blocks_.end()) return false;
  liveBytes_ -= it->second;
  std::free(const_cast<void*>(block));
  blocks_.erase(it);
  return true;
}

std::optional<uint32_t> Memory::sizeOf(const void* block) const {
  auto it = blocks_.find(static_cast<const uint8_t*>(block));
  if (it == blocks_.end()) return std::nullopt;
  return it->second;
}

std::optional<size_t> Memory::extentFrom(const void* address) const {
  const auto* at = static_cast<const uint8_t*>(address);
  // The first block past the address, so the one before it is the only candidate: for a 50-byte
  // block at 100, address 120 has offset 20 and extent 30.
  auto it = blocks_.upper_bound(at);
  if (it == blocks_.begin()) return std::nullopt;
  --it;
  // at - it->first cannot overflow: it->first <= at by the search.
  size_t offset = size_t(reinterpret_cast<uintptr_t>(at) - reinterpret_cast<uintptr_t>(it->first));
  // An empty block still owns its start address, with extent 0.
  if (offset >= std::max<size_t>(it->second, 1)) return std::nullopt;
  return size_t(it->second) - offset;
}

void Memory::releaseAll() {
  for (auto& [block, size] : blocks_) std::free(const_cast<uint8_t*>(block));
  blocks_.clear();
  liveBytes_ = 0;
}

}  // namespace emu
