// The plug-in's ways into the PC's files past its disk: fopen, opendir, unlink, rename,
// mkdir, rmdir, remove, creat and openat (and their 64-bit names). A receiver's plug-in
// reaches its disk through TAP_Hdd_* only, as open() reaches only its terminals; each
// attempt is a fault report and a failure with EACCES. (The sandbox refuses the system
// calls beneath them too, for a plug-in that makes them itself, but silently.) The
// receiver's own calls, which bind here too, pass through to the C library.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "emulator/loader/c_library.h"
#include "emulator/loader/interposed.h"
#include "emulator/services/services.h"
#include "emulator/types/printable.h"

namespace {

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(emu::real::dlsym(RTLD_NEXT, name));
}

// The fault for a refused call on `path`; errno is EACCES after it.
void refuse(const char* call, const char* path) {
  if (emu::Services* services = emu::Services::current()) {
    services->emit(emu::event::Fault{"the receiver refused " + std::string(call) + "(" +
                                     emu::printable(path ? path : "(null)") +
                                     "): a plug-in reaches its disk through TAP_Hdd_* only"});
  }
  errno = EACCES;
}

bool fromPlugin(const void* caller) { return emu::interposed::fromPlugin(caller); }

// A mode argument, present only when the flags create a file.
unsigned modeOf(int flags, va_list& args) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, unsigned) : 0; }

}  // namespace

extern "C" {

#define PLIMBO_FOPEN(name)                                                        \
  FILE* name(const char* path, const char* mode) {                                \
    static const auto real = next<FILE* (*)(const char*, const char*)>(#name);   \
    if (!fromPlugin(__builtin_return_address(0))) return real(path, mode);        \
    refuse(#name, path);                                                          \
    return nullptr;                                                               \
  }
PLIMBO_FOPEN(fopen)
PLIMBO_FOPEN(fopen64)
#undef PLIMBO_FOPEN

DIR* opendir(const char* path) {
  static const auto real = next<DIR* (*)(const char*)>("opendir");
  if (!fromPlugin(__builtin_return_address(0))) return real(path);
  refuse("opendir", path);
  return nullptr;
}

#define PLIMBO_ONE_PATH(name)                                              \
  int name(const char* path) {                                             \
    static const auto real = next<int (*)(const char*)>(#name);           \
    if (!fromPlugin(__builtin_return_address(0))) return real(path);       \
    refuse(#name, path);                                                   \
    return -1;                                                             \
  }
PLIMBO_ONE_PATH(unlink)
PLIMBO_ONE_PATH(rmdir)
PLIMBO_ONE_PATH(remove)
#undef PLIMBO_ONE_PATH

int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  if (!fromPlugin(__builtin_return_address(0))) return real(from, to);
  refuse("rename", from);
  return -1;
}

#define PLIMBO_WITH_MODE(name)                                            \
  int name(const char* path, mode_t mode) {                               \
    static const auto real = next<int (*)(const char*, mode_t)>(#name);  \
    if (!fromPlugin(__builtin_return_address(0))) return real(path, mode); \
    refuse(#name, path);                                                  \
    return -1;                                                            \
  }
PLIMBO_WITH_MODE(mkdir)
PLIMBO_WITH_MODE(creat)
PLIMBO_WITH_MODE(creat64)
#undef PLIMBO_WITH_MODE

#define PLIMBO_OPENAT(name)                                                      \
  int name(int folder, const char* path, int flags, ...) {                       \
    static const auto real = next<int (*)(int, const char*, int, ...)>(#name);  \
    va_list args;                                                                \
    va_start(args, flags);                                                       \
    const unsigned mode = modeOf(flags, args);                                   \
    va_end(args);                                                                \
    if (!fromPlugin(__builtin_return_address(0))) return real(folder, path, flags, mode); \
    refuse(#name, path);                                                         \
    return -1;                                                                   \
  }
PLIMBO_OPENAT(openat)
PLIMBO_OPENAT(openat64)
#undef PLIMBO_OPENAT

}  // extern "C"
