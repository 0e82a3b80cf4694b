// A ring of bytes in memory the child and the parent share: the child puts its events'
// messages in without waiting for the parent, the parent takes them whenever it reads the
// socket, and after the child's end (a crash, a hang the watchdog ended) what the child
// put in is still there to take. One writer, one reader; the positions only grow, modulo
// 2^32 (a 32-bit atomic is lock-free on every target), so the capacity is a power of two.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace emu::supervision {

struct RingPositions {
  std::atomic<uint32_t> written{0};  // bytes put in since the start, modulo 2^32
  std::atomic<uint32_t> read{0};     // bytes taken out since the start, modulo 2^32
};

class ByteRing {
 public:
  // `capacity`: a power of two, at most 2^31.
  ByteRing(RingPositions& positions, uint8_t* bytes, uint32_t capacity)
      : positions_(positions), bytes_(bytes), capacity_(capacity) {}

  // The writer's side: all of the bytes, or none when they do not fit the room left.
  bool put(const uint8_t* data, size_t size);
  bool empty() const;

  // The reader's side: the bytes not taken yet, appended to `out`. False when the
  // positions make no ring (the writer is not trusted): nothing is taken then.
  bool take(std::vector<uint8_t>& out);

 private:
  RingPositions& positions_;
  uint8_t* bytes_;
  uint32_t capacity_;
};

}  // namespace emu::supervision
