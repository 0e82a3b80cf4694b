#include "emulator/services/clock.h"

#include <thread>

namespace emu {

void Clock::setVirtual(bool isVirtual) {
  if (isVirtual == virtual_) return;
  uint32_t current = now();
  virtual_ = isVirtual;
  origin_ = Steady::now();
  ticks_ = current;
}

uint32_t Clock::realTicks() const {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - origin_);
  return uint32_t(elapsed.count() / (1000 / kTicksPerSecond));
}

void Clock::advance(uint32_t ticks) { ticks_ += ticks; }

void Clock::sleep(uint32_t ticks) {
  if (virtual_) {
    ticks_ += ticks;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(uint64_t(ticks) * (1000 / kTicksPerSecond)));
}

void Clock::waitForNextTick() {
  if (virtual_) return;
  // The next change of the counter: a tick that passed while the plug-in's code ran (or
  // before its start was reported) is not waited for again.
  const uint32_t target = now() + 1;
  while (int32_t(now() - target) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace emu
