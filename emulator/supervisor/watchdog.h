// The parent's watchdog over its child: what one look at the child calls for. Every time
// is of steadyMilliseconds() (low 32 bits). The parent reads its clock first and the
// child's stamps after it, and the child (or interrupt(), on another thread) may stamp a
// time in between: a stamp may lie a little after `now`. Differences are taken signed,
// so such a stamp counts as no time at all, and they hold across the counter's wrap.
#pragma once

#include <cstdint>
#include <optional>

namespace emu::supervision {

struct WatchLook {
  uint32_t now = 0;                       // the parent's clock, read first
  std::optional<uint32_t> stopDeadline;   // a child asked to stop is killed once this passes
  bool inEntryPoint = false;              // the child runs one of the plug-in's entry points
  std::optional<uint32_t> interruptedAt;  // when interrupt() was called, if it was
  bool waitingOnParent = false;           // the child waits for the parent: not the plug-in's time
  uint32_t enteredAt = 0;                 // when the child entered that entry point
};

enum class WatchVerdict {
  Healthy,
  StopOverdue,       // a stopping child outlived its grace: killed, as it was asked to go
  InterruptOverdue,  // an interrupted entry point outlived its grace: killed, as asked
  Hung,              // one entry point ran past the hang limit: killed, and a crash
};

// Milliseconds from `stamp` to `now`; negative for a stamp made after `now` was read.
constexpr int32_t millisecondsSince(uint32_t stamp, uint32_t now) { return int32_t(now - stamp); }

// A hang limit of 0 is none.
constexpr WatchVerdict judge(const WatchLook& look, int64_t interruptGraceMs, int64_t hangLimitMs) {
  if (look.stopDeadline && millisecondsSince(*look.stopDeadline, look.now) > 0) return WatchVerdict::StopOverdue;
  if (!look.inEntryPoint) return WatchVerdict::Healthy;
  if (look.interruptedAt && millisecondsSince(*look.interruptedAt, look.now) > interruptGraceMs) {
    return WatchVerdict::InterruptOverdue;
  }
  if (hangLimitMs > 0 && !look.waitingOnParent && millisecondsSince(look.enteredAt, look.now) > hangLimitMs) {
    return WatchVerdict::Hung;
  }
  return WatchVerdict::Healthy;
}

}  // namespace emu::supervision
