// The memory a supervised receiver's parent and child share: what the child is doing now
// (for the parent's watchdog), the interrupt flag, and one frame of pixels. It is mapped
// before the fork. The child writes it, and a broken plug-in may scribble on it, so the
// parent reads every value as a claim to check, never as a size or an index it trusts.
#pragma once

#include <atomic>
#include <cstdint>

namespace emu::supervision {

struct SharedState {
  // The entry point the child is in (an EntryPoint, 0: none), its argument, the tick when
  // it was called and when, in milliseconds of the steady clock (low 32 bits).
  std::atomic<uint32_t> entry{0};
  std::atomic<uint32_t> argument{0};
  std::atomic<uint32_t> tick{0};
  std::atomic<uint32_t> enteredAtMs{0};
  std::atomic<uint32_t> interrupt{0};    // the parent asks the child's run to stop
  std::atomic<uint32_t> frameWanted{0};  // the parent has taken the last frame
  uint32_t frameWidth = 0, frameHeight = 0;
};

inline constexpr int kFrameWidth = 720, kFrameHeight = 576;

// An anonymous shared mapping of a SharedState and a frame's pixels.
class SharedPage {
 public:
  SharedPage();  // aborts the program when the system gives no memory for it
  ~SharedPage();
  SharedPage(const SharedPage&) = delete;
  SharedPage& operator=(const SharedPage&) = delete;

  SharedState& state() { return *state_; }
  uint32_t* pixels() { return pixels_; }

 private:
  void* base_ = nullptr;
  SharedState* state_ = nullptr;
  uint32_t* pixels_ = nullptr;
};

// Milliseconds of the steady clock, low 32 bits: differences hold for 49 days.
uint32_t steadyMilliseconds();

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the shared flags must work across processes");

}  // namespace emu::supervision
