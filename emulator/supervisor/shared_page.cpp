#include "emulator/supervisor/shared_page.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace emu::supervision {
namespace {
constexpr size_t kStateBytes = 4096;
constexpr size_t kPixelBytes = size_t(kFrameWidth) * kFrameHeight * 4;
constexpr size_t kBytes = kStateBytes + kPixelBytes + kEventRingBytes;
static_assert(sizeof(SharedState) <= kStateBytes);
}  // namespace

SharedPage::SharedPage() {
  base_ = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (base_ == MAP_FAILED) {
    std::fputs("receiver-emu: no memory for the shared frame\n", stderr);
    std::abort();
  }
  state_ = new (base_) SharedState();
  pixels_ = reinterpret_cast<uint32_t*>(static_cast<char*>(base_) + kStateBytes);
  ring_ = static_cast<uint8_t*>(base_) + kStateBytes + kPixelBytes;
}

SharedPage::~SharedPage() {
  state_->~SharedState();
  munmap(base_, kBytes);
}

uint32_t steadyMilliseconds() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace emu::supervision
