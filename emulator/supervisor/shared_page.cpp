/*
 * Maps one block for parent and child, the SharedState first and the frame's pixels 4096 bytes
 * further on.
 */
#include "emulator/supervisor/shared_page.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace emu::supervision {
namespace {
constexpr size_t kStateBytes = 4096;
constexpr size_t kBytes = kStateBytes + size_t(kFrameWidth) * kFrameHeight * 4;
static_assert(sizeof(SharedState) <= kStateBytes);
}  // namespace

SharedPage::SharedPage() {
  // MAP_SHARED lets each side see the other's writes after a fork; a private mapping would split
  // into two copies.
  base_ = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (base_ == MAP_FAILED) {
    std::fputs("receiver-emu: no memory for the shared frame\n", stderr);
    std::abort();
  }
  // Built inside the mapping, so the destructor is called by hand before munmap.
  state_ = new (base_) SharedState();
  pixels_ = reinterpret_cast<uint32_t*>(static_cast<char*>(base_) + kStateBytes);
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
