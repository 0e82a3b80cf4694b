// A long run keeps the receiver's memory flat, whatever the plug-in says: a front end
// hears each print and complaint as it comes, and the receiver keeps none of them.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>

#include "emulator/core/receiver.h"
#include "receiver/tap.h"
#include "tests/emulator/test_plugins.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's count of the bytes in use (its allocator replaces the C library's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace plimbo::test {
namespace {

// Bytes the program has allocated and not freed.
size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST(LongRunTest, APlugInThatPrintsAndComplainsAtEveryTickKeepsMemoryFlat) {
  std::string pattern = (std::filesystem::temp_directory_path() / "long-run-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  emu::Settings settings;
  settings.diskRoot = pattern;
  {
    emu::Receiver receiver(settings);  // nobody listens, as in a run that shows nothing
    ASSERT_TRUE(receiver.start(testPlugin("rogue_plugin")));
    receiver.key(RKEY_0 + 4);  // from now on 1 KB of print and one complaint at every idle event
    receiver.tick();
    const size_t before = heapInUse();
    constexpr int kTicks = 50000;  // 50 MB of text
    for (int i = 0; i < kTicks; ++i) receiver.tick();
    EXPECT_LT(heapInUse(), before + (1u << 20)) << "the receiver kept what the plug-in said";
  }
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace plimbo::test
