// The watchdog's verdict on one look at the child. The parent reads its clock before the
// child's stamps, so a healthy child may have stamped a time just after the parent's
// `now`; that must read as no time, never as four billion milliseconds.
#include "emulator/supervisor/watchdog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace plimbo::test {
namespace {

using emu::supervision::judge;
using emu::supervision::WatchLook;
using emu::supervision::WatchVerdict;

// Both are milliseconds handed to judge(). The grace bounds how long an interrupt may go
// unanswered inside an entry point, the limit how long one entry may last.
constexpr int64_t kGrace = 250, kLimit = 5000;
constexpr uint32_t kNow = 1'000'000;
// Small enough that a stamp from just before the wrap is the larger number: in 32-bit arithmetic
// 40 - 0xFFFFFFF0 is 56, so that child has been in for 56 ms.
constexpr uint32_t kWrapped = 40;  // a `now` just past the counter's wrap

// Many cases sit on either side of a bound, and a time equal to the bound is still within it: 5000
// ms in an entry point is healthy and 5001 is hung, an interrupt 250 ms old is in time and 251 is
// overdue.
TEST(Watchdog, JudgesEachTimeBySignedDifferences) {
  const struct {
    const char* what;
    // Filled by position: the clock, the stop deadline, whether the child is in an entry point,
    // when it was interrupted, the milliseconds the front end kept it waiting, when it entered,
    // then the parent's deadlines for silence and for a request. Empty braces leave a time unset.
    // Reordering the fields would change what the cases mean.
    WatchLook look;
    // Zero turns the hang check off, so 100,000 ms in is healthy. Otherwise excused time comes off
    // first: 100,000 less 94,999 leaves 5001, one past the limit.
    int64_t limit;
    WatchVerdict verdict;
  } cases[] = {
      {"entered just after the clock was read", {kNow, {}, true, {}, 0, kNow + 3, {}, {}}, kLimit, WatchVerdict::Healthy},
      {"entered at the clock", {kNow, {}, true, {}, 0, kNow, {}, {}}, kLimit, WatchVerdict::Healthy},
      {"in for the limit exactly", {kNow, {}, true, {}, 0, kNow - 5000, {}, {}}, kLimit, WatchVerdict::Healthy},
      {"in for a millisecond more", {kNow, {}, true, {}, 0, kNow - 5001, {}, {}}, kLimit, WatchVerdict::Hung},
      {"entered before the wrap, healthy", {kWrapped, {}, true, {}, 0, 0xFFFF'FFF0u, {}, {}}, kLimit, WatchVerdict::Healthy},
      {"entered before the wrap, hung", {kWrapped, {}, true, {}, 0, 0xFFFF'0000u, {}, {}}, kLimit, WatchVerdict::Hung},
      {"entered after the wrap's clock read", {0xFFFF'FFFEu, {}, true, {}, 0, 2, {}, {}}, kLimit, WatchVerdict::Healthy},
      {"no hang limit", {kNow, {}, true, {}, 0, kNow - 100'000, {}, {}}, 0, WatchVerdict::Healthy},
      {"the front end's own time excused", {kNow, {}, true, {}, 99'000, kNow - 100'000, {}, {}}, kLimit, WatchVerdict::Healthy},
      {"more than the front end's time", {kNow, {}, true, {}, 94'999, kNow - 100'000, {}, {}}, kLimit, WatchVerdict::Hung},
      {"between entry points", {kNow, {}, 0, {}, 0, kNow - 100'000, {}, {}}, kLimit, WatchVerdict::Healthy},
      {"interrupted between entry points, within the longer grace", {kNow, {}, 0, kNow - 2000, 0, 0, {}, {}}, kLimit,
       WatchVerdict::Healthy},
      {"interrupted between entry points, unanswered past it", {kNow, {}, 0, kNow - 2001, 0, 0, {}, {}}, kLimit,
       WatchVerdict::InterruptOverdue},
      {"silent past the parent's deadline, whatever the page says", {kNow, {}, 0, {}, 0, 0, kNow - 1, {}}, kLimit,
       WatchVerdict::Hung},
      {"silent, the deadline just after the clock", {kNow, {}, 0, {}, 0, 0, kNow + 1, {}}, kLimit,
       WatchVerdict::Healthy},
      {"a request past its deadline", {kNow, {}, 0, {}, 0, 0, {}, kNow - 1}, kLimit, WatchVerdict::Hung},
      {"interrupted just after the clock was read", {kNow, {}, true, kNow + 2, 0, kNow, {}, {}}, kLimit, WatchVerdict::Healthy},
      {"interrupted within the grace", {kNow, {}, true, kNow - 250, 0, kNow, {}, {}}, kLimit, WatchVerdict::Healthy},
      {"interrupted past the grace", {kNow, {}, true, kNow - 251, 0, kNow, {}, {}}, kLimit, WatchVerdict::InterruptOverdue},
      {"stopping, deadline just after the clock", {kNow, kNow + 1, false, {}, 0, 0, {}, {}}, kLimit, WatchVerdict::Healthy},
      {"stopping, deadline at the clock", {kNow, kNow, true, {}, 0, kNow, {}, {}}, kLimit, WatchVerdict::Healthy},
      {"stopping, deadline passed", {kNow, kNow - 1, false, {}, 0, 0, {}, {}}, kLimit, WatchVerdict::StopOverdue},
      {"stopping, deadline passed across the wrap", {kWrapped, 0xFFFF'FFFFu, false, {}, 0, 0, {}, {}}, kLimit,
       WatchVerdict::StopOverdue},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge(c.look, kGrace, c.limit), c.verdict) << c.what;
  }
}

}  // namespace
}  // namespace plimbo::test
