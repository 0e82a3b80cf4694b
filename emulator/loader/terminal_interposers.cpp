// The plug-in's open/write/close. A plug-in reaches only the receiver's own terminals
// ("/dev/pts/N", served here): every other path is refused, what it writes to its
// standard output or error becomes a log line (so it never mixes into a front end's
// output), and the receiver's own descriptors can be neither written nor closed by it.
// The receiver's own calls, which bind here too, pass through to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <string>

#include "emulator/loader/c_library.h"
#include "emulator/loader/interposed.h"
#include "emulator/services/services.h"
#include "emulator/types/printable.h"

namespace {

// The most one write hands on, as a terminal takes a line at a time.
constexpr size_t kMaxWrite = 4096;

int refuse(int error) {
  errno = error;
  return -1;
}

int openFile(const char* path, int /*flags*/, unsigned /*mode*/) {
  emu::Services* services = emu::Services::current();
  if (!services) return refuse(EACCES);
  std::optional<int> pts = path ? emu::Terminals::number(path) : std::nullopt;
  if (!pts) {
    services->complain("open(" + emu::printable(path ? path : "(null)") + "): only the receiver's terminals open");
    return refuse(EACCES);
  }
  if (!services->terminals.opens(*pts)) return refuse(ENOENT);
  // A descriptor of the PC's own stands for the terminal, so the numbers never collide.
  int fd = emu::real::open("/dev/null", O_WRONLY | O_CLOEXEC, 0);
  if (fd >= 0) services->terminals.attach(fd, *pts);
  return fd;
}

ssize_t writeFile(int fd, const void* data, size_t count) {
  emu::Services* services = emu::Services::current();
  if (!services) return refuse(EBADF);
  std::optional<int> pts = services->terminals.terminalOf(fd);
  if (!pts && fd != STDOUT_FILENO && fd != STDERR_FILENO) {
    services->complain("write(" + std::to_string(fd) + "): not a terminal the plug-in opened");
    return refuse(EBADF);
  }
  if (!data && count) return refuse(EFAULT);
  count = std::min(count, kMaxWrite);
  std::string text(static_cast<const char*>(data), count);
  if (pts) {
    services->emit(emu::event::Terminal{*pts, std::move(text)});
  } else {
    services->complain(std::string(fd == STDOUT_FILENO ? "standard output: " : "standard error: ") + text);
  }
  return ssize_t(count);
}

int closeFile(int fd) {
  emu::Services* services = emu::Services::current();
  if (!services || !services->terminals.terminalOf(fd)) {
    if (services) services->complain("close(" + std::to_string(fd) + "): not a terminal the plug-in opened");
    return refuse(EBADF);
  }
  services->terminals.detach(fd);
  return emu::real::close(fd);
}

}  // namespace

namespace emu::interposed {

bool fromPlugin(const void* caller) {
  static const void* const self = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<const void*>(&fromPlugin), &info);
    return info.dli_fbase;
  }();
  Dl_info info{};
  return dladdr(caller, &info) == 0 || info.dli_fbase != self;
}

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
  if (!emu::interposed::fromPlugin(__builtin_return_address(0))) return emu::real::open(path, flags, mode);
  return emu::interposed::open(path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t count) {
  if (!emu::interposed::fromPlugin(__builtin_return_address(0))) return emu::real::write(fd, data, count);
  return emu::interposed::write(fd, data, count);
}

int close(int fd) {
  if (!emu::interposed::fromPlugin(__builtin_return_address(0))) {
    // The receiver's own close of a terminal's descriptor (its clean-up) forgets the terminal.
    if (emu::Services* services = emu::Services::current(); services && services->terminals.terminalOf(fd)) {
      services->terminals.detach(fd);
    }
    return emu::real::close(fd);
  }
  return emu::interposed::close(fd);
}

}  // extern "C"
