/*
 * Makes an in-memory file with fresh state, or attaches to an existing one by descriptor, and
 * slices the shared mapping into state, pixels and event ring.
 */
#include "emulator/supervisor/shared_page.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace emu::supervision {
namespace {
constexpr size_t kStateBytes = 4096;
constexpr size_t kPixelBytes = size_t(kFrameWidth) * kFrameHeight * 4;
constexpr size_t kBytes = kSharedPageBytes;
static_assert(kStateBytes + kPixelBytes + kEventRingBytes == kSharedPageBytes);
static_assert(sizeof(SharedState) <= kStateBytes);
}  // namespace

SharedPage::SharedPage() : owner_(true) {
  fd_ = memfd_create("receiver-shared-page", MFD_CLOEXEC);
  // A new memfd is empty, and touching a mapping past its file's end raises SIGBUS, so it is sized
  // before map().
  if (fd_ < 0 || ftruncate(fd_, off_t(kBytes)) != 0) {
    std::fputs("receiver-emu: no memory for the shared frame\n", stderr);
    std::abort();
  }
  map();
  state_ = new (base_) SharedState();
}

// Takes over `fd`, which the destructor closes; the state is not constructed again, as that would
// reset what is stored there.
SharedPage::SharedPage(int fd) : fd_(fd) {
  map();
  state_ = static_cast<SharedState*>(base_);
}

void SharedPage::map() {
  base_ = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (base_ == MAP_FAILED) {
    std::fputs("receiver-emu: cannot map the shared frame\n", stderr);
    std::abort();
  }
  pixels_ = reinterpret_cast<uint32_t*>(static_cast<char*>(base_) + kStateBytes);
  // 4096 + 720 * 576 * 4: the ring starts at byte 1662976.
  ring_ = static_cast<uint8_t*>(base_) + kStateBytes + kPixelBytes;
}

SharedPage::~SharedPage() {
  if (owner_) state_->~SharedState();
  munmap(base_, kBytes);
  ::close(fd_);
}

uint32_t steadyMilliseconds() {
  using namespace std::chrono;
  // The cast wraps, yet unsigned differences survive it: 5 - 4294967291 gives 10.
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace emu::supervision
