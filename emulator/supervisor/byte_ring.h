// A ring of bytes in memory the child and the parent share: the child puts its events'
// messages in without waiting for the parent, the parent takes them whenever it reads the
// socket, and after the child's end (a crash, a hang the watchdog ended) what the child
// put in is still there to take. One writer, one reader; the positions only grow.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace emu::supervision {

struct RingPositions {
  std::atomic<uint64_t> written{0};  // bytes put in since the start
  std::atomic<uint64_t> read{0};     // bytes taken out since the start
};

class ByteRing {
 public:
  ByteRing(RingPositions& positions, uint8_t* bytes, size_t capacity)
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
  size_t capacity_;
};

}  // namespace emu::supervision
