// The receiver's tick counter: 100 ticks per second. A virtual clock moves only when
// told; a real one follows the PC's steady clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace emu {

class Clock {
 public:
  static constexpr uint32_t kTicksPerSecond = 100;

  void setVirtual(bool isVirtual);
  bool isVirtual() const { return virtual_; }
  uint32_t now() const { return virtual_ ? ticks_ : ticks_ + realTicks(); }  // read at every TAP_GetTick
  void advance(uint32_t ticks);  // also moves a real clock forward by as much
  void sleep(uint32_t ticks);    // virtual: advances; real: waits
  void waitForNextTick();        // real: blocks until the counter next moves on

 private:
  using Steady = std::chrono::steady_clock;
  uint32_t realTicks() const;

  bool virtual_ = true;
  uint32_t ticks_ = 0;  // virtual count, or the offset added to a real one
  Steady::time_point origin_ = Steady::now();
};

}  // namespace emu
