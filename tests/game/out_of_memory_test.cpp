// The game under an allocator that fails: one game is played with allocation N failing,
// once and from then on, for N = 1, 2, ... until a game needs no Nth allocation. Every game
// ends cleanly: the plug-in starts or refuses, plays, leaves on the exit key, and holds no
// more blocks at its end than a game without faults does. (Under the sanitizers the same
// loop also finds any read of a failed block and any leak of the receiver's.)
#include <string>

#include "tests/game/game_test.h"

namespace plimbo::test {
namespace {

class OutOfMemoryTest : public GameTest {
 protected:
  struct Game {
    uint64_t allocations = 0;  // the plug-in's allocation calls
    uint64_t faults = 0;       // of them, the ones that failed
    size_t blocksLeft = 0;     // blocks still allocated when it left
  };

  // Starts the game, repeats the first round, misses the second on purpose, waits for
  // the attract cycle and leaves. A game that refused to start has left already.
  Game play(emu::AllocationFaults faults) {
    settings().allocationFaults = faults;
    installDefaultDisk();
    const emu::Memory& memory = receiver().memory();
    const uint64_t allocations = memory.allocations(), failed = memory.faults();
    heard.lastEnd = {};
    if (start() == 1) {
      run(10);
      EXPECT_EQ(key(RKEY_Ok), 0u);
      answer(watchPlayback(1));
      const std::vector<int> played = watchPlayback(2);
      if (played.size() == 2) answer({played[0], (played[1] + 1) % 4});
      run(700);
      key(RKEY_Exit);
    }
    EXPECT_TRUE(exited()) << "the game did not leave";
    return Game{memory.allocations() - allocations, memory.faults() - failed, heard.lastEnd.heldBlocks};
  }
};

TEST_F(OutOfMemoryTest, EveryGameEndsCleanlyWhicheverAllocationFails) {
  const Game clean = play({});
  ASSERT_GT(clean.allocations, 0u) << "the game allocates nothing: nothing to test";
  EXPECT_EQ(clean.blocksLeft, 1u) << "the firmware description file, held to the end";
  uint32_t n = 1;
  for (;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ASSERT_LE(n, 100000u) << "the loop does not end";
    const Game once = play({n, false, UINT32_MAX});
    const Game onward = play({n, true, UINT32_MAX});
    EXPECT_LE(once.blocksLeft, clean.blocksLeft);
    EXPECT_LE(onward.blocksLeft, clean.blocksLeft);
    if (once.faults == 0) break;  // the game needs no Nth allocation
    EXPECT_EQ(once.faults, 1u);
    if (HasFailure()) break;
  }
  RecordProperty("games", int(n));
  std::printf("the game made %llu allocations; %u values of N tried\n",
              static_cast<unsigned long long>(clean.allocations), n);
}

}  // namespace
}  // namespace plimbo::test
