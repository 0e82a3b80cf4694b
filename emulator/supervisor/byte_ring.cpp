#include "emulator/supervisor/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace emu::supervision {

bool ByteRing::put(const uint8_t* data, size_t size) {
  const uint64_t written = positions_.written.load(std::memory_order_relaxed);
  const uint64_t read = positions_.read.load(std::memory_order_acquire);
  if (written - read > capacity_ || size > capacity_ - (written - read)) return false;
  const size_t at = size_t(written % capacity_), first = std::min(size, capacity_ - at);
  std::memcpy(bytes_ + at, data, first);
  std::memcpy(bytes_, data + first, size - first);
  positions_.written.store(written + size, std::memory_order_release);
  return true;
}

bool ByteRing::empty() const {
  return positions_.read.load(std::memory_order_acquire) == positions_.written.load(std::memory_order_relaxed);
}

bool ByteRing::take(std::vector<uint8_t>& out) {
  const uint64_t written = positions_.written.load(std::memory_order_acquire);
  const uint64_t read = positions_.read.load(std::memory_order_relaxed);
  if (written < read || written - read > capacity_) return false;
  const size_t size = size_t(written - read), at = size_t(read % capacity_), first = std::min(size, capacity_ - at);
  out.insert(out.end(), bytes_ + at, bytes_ + at + first);
  out.insert(out.end(), bytes_, bytes_ + (size - first));
  positions_.read.store(written, std::memory_order_release);
  return true;
}

}  // namespace emu::supervision
