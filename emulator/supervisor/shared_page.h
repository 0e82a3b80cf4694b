// The memory a supervised receiver's parent and child share: what the child is doing now
// (for the parent's watchdog), the interrupt flag, one frame of pixels, and the ring that
// carries the child's events. It is mapped
// before the fork. The child writes it, and a broken plug-in may scribble on it, so the
// parent reads every value as a claim to check, never as a size or an index it trusts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "emulator/supervisor/byte_ring.h"

namespace emu::supervision {

inline constexpr uint32_t kMostCrashFrames = 32;

// What the child's handler of a fatal signal saw, written from the handler, and where the
// plug-in lies, written at its load: the parent turns the addresses into places in the
// plug-in file. Fixed-width fields, the same for a child of either target.
struct CrashRecord {
  std::atomic<uint32_t> signal{0};  // written last: the signal once the rest is complete
  int32_t code = 0;                 // the signal's si_code: above zero, the system raised it
  uint64_t address = 0;             // the faulting address
  uint64_t pc = 0;                  // the program counter when it struck
  uint32_t frameCount = 0;
  uint64_t frames[kMostCrashFrames] = {};  // return addresses, the handler's own first
  uint64_t pluginBias = 0, pluginBegin = 0, pluginEnd = 0;
};

struct SharedState {
  // The entry point the child is in (an EntryPoint, 0: none), its argument, the tick when
  // it was called and when, in milliseconds of the steady clock (low 32 bits).
  std::atomic<uint32_t> entry{0};
  std::atomic<uint32_t> argument{0};
  std::atomic<uint32_t> tick{0};
  std::atomic<uint32_t> enteredAtMs{0};
  // The child's tick as its clock moves, so that a crash between entry points is stamped
  // with the tick it happened at rather than that of the last message.
  std::atomic<uint32_t> now{0};
  std::atomic<uint32_t> interrupt{0};    // the parent asks the child's run to stop
  std::atomic<uint32_t> frameWanted{0};  // the parent has taken the last frame
  uint32_t frameWidth = 0, frameHeight = 0;
  RingPositions events;  // of the ring of event messages
  CrashRecord crash;
};

inline constexpr int kFrameWidth = 720, kFrameHeight = 576;
inline constexpr uint32_t kEventRingBytes = uint32_t{1} << 20;
// The whole mapping: a page of state, the frame, the ring.
inline constexpr size_t kSharedPageBytes = 4096 + size_t(kFrameWidth) * kFrameHeight * 4 + kEventRingBytes;

// A shared mapping of a SharedState and a frame's pixels, of an in-memory file, so that a
// child that is a program of its own (the receiver build under qemu) maps it too.
class SharedPage {
 public:
  SharedPage();  // a fresh page; aborts the program when the system gives no memory for it
  explicit SharedPage(int fd);  // the page of that in-memory file, as made by the parent
  ~SharedPage();
  int fd() const { return fd_; }
  SharedPage(const SharedPage&) = delete;
  SharedPage& operator=(const SharedPage&) = delete;

  SharedState& state() { return *state_; }
  uint32_t* pixels() { return pixels_; }
  ByteRing events() { return ByteRing(state_->events, ring_, kEventRingBytes); }

 private:
  void map();
  int fd_ = -1;
  bool owner_ = false;
  void* base_ = nullptr;
  SharedState* state_ = nullptr;
  uint32_t* pixels_ = nullptr;
  uint8_t* ring_ = nullptr;
};

// Milliseconds of the steady clock, low 32 bits: differences hold for 49 days.
uint32_t steadyMilliseconds();

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the shared flags must work across processes");
// The same layout in the PC build and the receiver build, which may share one page.
static_assert(sizeof(CrashRecord) == 312 && sizeof(SharedState) == 360 && offsetof(SharedState, crash) == 48,
              "a field of the shared page moved: the builds would not read each other");

}  // namespace emu::supervision
