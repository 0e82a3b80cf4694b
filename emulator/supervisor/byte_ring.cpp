/*
 * Passes bytes through the ring without locks. The writer copies its data in and then releases its
 * position; the reader acquires that position, copies out and releases its own, which hands the
 * room back. Each side stores only its own position.
 */
#include "emulator/supervisor/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace emu::supervision {

bool ByteRing::put(const uint8_t* data, size_t size) {
  const uint32_t written = positions_.written.load(std::memory_order_relaxed);
  // Unsigned subtraction survives the wrap: written 5 and read 4294967290 give 11 held.
  const uint32_t held = written - positions_.read.load(std::memory_order_acquire);
  if (held > capacity_ || size > capacity_ - held) return false;
  // With capacity 8, written 6 and size 5, two bytes go in at 6 and three at the start.
  const size_t at = written & (capacity_ - 1), first = std::min(size, size_t(capacity_) - at);
  std::memcpy(bytes_ + at, data, first);
  std::memcpy(bytes_, data + first, size - first);
  positions_.written.store(written + uint32_t(size), std::memory_order_release);
  return true;
}

bool ByteRing::empty() const {
  return positions_.read.load(std::memory_order_acquire) == positions_.written.load(std::memory_order_relaxed);
}

bool ByteRing::take(std::vector<uint8_t>& out) {
  const uint32_t written = positions_.written.load(std::memory_order_acquire);
  const uint32_t read = positions_.read.load(std::memory_order_relaxed);
  const uint32_t held = written - read;
  if (held > capacity_) return false;
  const size_t at = read & (capacity_ - 1), first = std::min(size_t(held), size_t(capacity_) - at);
  out.insert(out.end(), bytes_ + at, bytes_ + at + first);
  out.insert(out.end(), bytes_, bytes_ + (held - first));
  positions_.read.store(written, std::memory_order_release);
  return true;
}

}  // namespace emu::supervision
