// The plug-in's open/write/close. Paths "/dev/pts/N" are the receiver's own terminals,
// served here; everything else passes through to the C library.
#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "emulator/loader/c_library.h"
#include "emulator/loader/interposed.h"
#include "emulator/services/services.h"

namespace {

int openFile(const char* path, int flags, unsigned mode) {
  std::optional<int> pts = path ? emu::Terminals::number(path) : std::nullopt;
  if (!pts) return emu::real::open(path, flags, mode);
  emu::Services* services = emu::Services::current();
  if (!services || !services->terminals.opens(*pts)) {
    errno = ENOENT;
    return -1;
  }
  // A descriptor of the PC's own stands for the terminal, so the numbers never collide.
  int fd = emu::real::open("/dev/null", O_WRONLY, 0);
  if (fd >= 0) services->terminals.attach(fd, *pts);
  return fd;
}

ssize_t writeFile(int fd, const void* data, size_t count) {
  emu::Services* services = emu::Services::current();
  std::optional<int> pts = services ? services->terminals.terminalOf(fd) : std::nullopt;
  if (!pts) return emu::real::write(fd, data, count);
  if (!data && count) {
    errno = EFAULT;
    return -1;
  }
  services->listener().onTerminal(*pts, std::string(static_cast<const char*>(data), count));
  return ssize_t(count);
}

int closeFile(int fd) {
  if (emu::Services* services = emu::Services::current(); services && services->terminals.terminalOf(fd)) {
    services->terminals.detach(fd);
  }
  return emu::real::close(fd);
}

}  // namespace

namespace emu::interposed {
int (*open)(const char*, int, unsigned) = openFile;
ssize_t (*write)(int, const void*, size_t) = writeFile;
int (*close)(int) = closeFile;
}  // namespace emu::interposed

extern "C" {

int open(const char* path, int flags, ...) {
  unsigned mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, unsigned);
    va_end(args);
  }
  return emu::interposed::open(path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t count) { return emu::interposed::write(fd, data, count); }

int close(int fd) { return emu::interposed::close(fd); }

}  // extern "C"
