#include "emulator/supervisor/byte_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace emu::supervision {
namespace {

// Puts and takes of every size across the ring's end, bytes in the order they went in,
// a put that does not fit refused whole, and positions no ring has refused by the reader.
TEST(ByteRingTest, BytesComeOutInOrderAcrossTheEndAndAPutThatDoesNotFitIsRefused) {
  RingPositions positions;
  std::vector<uint8_t> memory(10);
  ByteRing ring(positions, memory.data(), memory.size());
  std::vector<uint8_t> sent, taken;
  uint8_t next = 0;
  for (size_t size : {3u, 4u, 7u, 1u, 10u, 6u, 9u}) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), next);
    ASSERT_TRUE(ring.put(bytes.data(), size)) << size;
    EXPECT_FALSE(ring.empty());
    sent.insert(sent.end(), bytes.begin(), bytes.end());
    next = uint8_t(next + size);
    EXPECT_EQ(ring.put(bytes.data(), 11 - size), false) << "no room for " << 11 - size;
    ASSERT_TRUE(ring.take(taken));
    EXPECT_TRUE(ring.empty());
  }
  EXPECT_EQ(taken, sent);

  positions.written.store(positions.read.load() + 11);  // more than the ring holds
  EXPECT_FALSE(ring.take(taken));
  positions.written.store(positions.read.load() - 1);  // behind what was read
  EXPECT_FALSE(ring.take(taken));
  EXPECT_EQ(taken, sent);
}

}  // namespace
}  // namespace emu::supervision
