// A file descriptor with one owner: move-only, empty (-1) after a move, closed when it goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace emu {

class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() noexcept { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  void reset(int fd = -1) noexcept {
    // close_range, not close: this program's own close is the plug-in's interposer.
    if (fd_ >= 0) close_range(unsigned(fd_), unsigned(fd_), 0);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace emu
