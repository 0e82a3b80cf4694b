// The plug-in's open/write/close. Paths "/dev/pts/N" are the receiver's own terminals,
// served here; everything else passes through to the C library.
#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "emulator/core/receiver.h"
#include "emulator/loader/c_library.h"

extern "C" {

int open(const char* path, int flags, ...) {
  unsigned mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, unsigned);
    va_end(args);
  }
  std::optional<int> pts = path ? emu::Terminals::number(path) : std::nullopt;
  if (!pts) return emu::real::open(path, flags, mode);

  emu::Receiver* receiver = emu::Receiver::active();
  if (receiver) receiver->log().record("open", path, flags);
  if (!receiver || !receiver->terminals().opens(*pts)) {
    errno = ENOENT;
    return -1;
  }
  // A descriptor of the PC's own stands for the terminal, so the numbers never collide.
  int fd = emu::real::open("/dev/null", O_WRONLY, 0);
  if (fd >= 0) receiver->terminals().attach(fd, *pts);
  return fd;
}

ssize_t write(int fd, const void* data, size_t count) {
  emu::Receiver* receiver = emu::Receiver::active();
  std::optional<int> pts = receiver ? receiver->terminals().terminalOf(fd) : std::nullopt;
  if (!pts) return emu::real::write(fd, data, count);
  if (!data && count) {
    errno = EFAULT;
    return -1;
  }
  receiver->terminalWrite(*pts, std::string(static_cast<const char*>(data), count));
  return ssize_t(count);
}

int close(int fd) {
  if (emu::Receiver* receiver = emu::Receiver::active(); receiver && receiver->terminals().terminalOf(fd)) {
    receiver->terminals().detach(fd);
  }
  return emu::real::close(fd);
}

}  // extern "C"
