// The parent's watchdog over its child: what one look at the child calls for. Every time
// is of steadyMilliseconds() (low 32 bits). The entry point and its time come from the
// shared page, which a plug-in may write too; the deadlines of silence and of the request
// are the parent's own, so a lying page can delay a verdict but never stop one. The parent reads its clock first and the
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
  uint32_t excused = 0;                   // of the time since enteredAt, the parent's own (its sink's)
  uint32_t enteredAt = 0;                 // when the child entered that entry point
  std::optional<uint32_t> silenceDeadline;  // no whole message from the child since: hung
  std::optional<uint32_t> requestDeadline;  // the request still unanswered then: hung
};

// An interrupted child between entry points answers within this, or it is killed.
inline constexpr int64_t kUnansweredGraceMs = 2000;

enum class WatchVerdict {
  Healthy,
  StopOverdue,       // a stopping child outlived its grace: killed, as it was asked to go
  InterruptOverdue,  // an interrupted entry point outlived its grace: killed, as asked
  Hung,              // one entry point ran past the hang limit: killed, and a crash
};

// Milliseconds from `stamp` to `now`; negative for a stamp made after `now` was read.
constexpr int32_t millisecondsSince(uint32_t stamp, uint32_t now) { return int32_t(now - stamp); }

// A hang limit of 0 is none (the parent then sets no deadlines either).
constexpr WatchVerdict judge(const WatchLook& look, int64_t interruptGraceMs, int64_t hangLimitMs) {
  const auto passed = [&](const std::optional<uint32_t>& deadline) {
    return deadline && millisecondsSince(*deadline, look.now) > 0;
  };
  if (passed(look.stopDeadline)) return WatchVerdict::StopOverdue;
  if (look.interruptedAt && millisecondsSince(*look.interruptedAt, look.now) >
                                (look.inEntryPoint ? interruptGraceMs : kUnansweredGraceMs)) {
    return WatchVerdict::InterruptOverdue;
  }
  if (hangLimitMs > 0 && look.inEntryPoint &&
      int64_t(millisecondsSince(look.enteredAt, look.now)) - int64_t(look.excused) > hangLimitMs) {
    return WatchVerdict::Hung;
  }
  if (passed(look.silenceDeadline) || passed(look.requestDeadline)) return WatchVerdict::Hung;
  return WatchVerdict::Healthy;
}

}  // namespace emu::supervision
