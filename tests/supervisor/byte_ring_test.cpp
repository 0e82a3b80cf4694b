#include "emulator/supervisor/byte_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace emu::supervision {
namespace {

// Puts and takes of every size across the ring's end and across the positions' wrap at
// 2^32, bytes in the order they went in, a put that does not fit refused whole, and
// positions no ring has refused by the reader.
TEST(ByteRingTest, BytesComeOutInOrderAcrossTheEndAndAPutThatDoesNotFitIsRefused) {
  RingPositions positions;
  positions.written = positions.read = UINT32_MAX - 20;
  std::vector<uint8_t> memory(16);
  ByteRing ring(positions, memory.data(), memory.size());
  std::vector<uint8_t> sent, taken;
  uint8_t next = 0;
  for (size_t size : {3u, 4u, 7u, 1u, 16u, 6u, 9u, 13u, 15u}) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), next);
    ASSERT_TRUE(ring.put(bytes.data(), size)) << size;
    EXPECT_FALSE(ring.empty());
    sent.insert(sent.end(), bytes.begin(), bytes.end());
    next = uint8_t(next + size);
    EXPECT_EQ(ring.put(bytes.data(), 17 - size), false) << "no room for " << 17 - size;
    ASSERT_TRUE(ring.take(taken));
    EXPECT_TRUE(ring.empty());
  }
  EXPECT_EQ(taken, sent);

  positions.written.store(positions.read.load() + 17);  // more than the ring holds
  EXPECT_FALSE(ring.take(taken));
  positions.written.store(positions.read.load() - 1);  // behind what was read
  EXPECT_FALSE(ring.take(taken));
  EXPECT_EQ(taken, sent);
}

}  // namespace
}  // namespace emu::supervision
