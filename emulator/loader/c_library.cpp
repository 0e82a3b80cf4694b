/*
 * Forwards loader and file calls to the C library's definitions. A wrapper looks its target up on
 * its first call and keeps the pointer in a function-local static. The loader functions are found
 * with dlvsym; the file functions are then found through this namespace's own dlsym, so neither
 * route passes through the executable's interposed dlsym.
 */
#include "emulator/loader/c_library.h"

#include <dlfcn.h>
#include <sys/types.h>

namespace emu::real {

namespace {
// glibc 2.34 moved the loader into libc under this version, on x86-64 and mipsel alike.
constexpr const char* kLoaderVersion = "GLIBC_2.34";

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlvsym(RTLD_NEXT, name, kLoaderVersion));
}

using DlopenFn = void* (*)(const char*, int);
using DlsymFn = void* (*)(void*, const char*);
using DlerrorFn = char* (*)();
using DlcloseFn = int (*)(void*);
using OpenFn = int (*)(const char*, int, ...);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using CloseFn = int (*)(int);

template <class F>
F library(const char* name) {
  // The qualified name picks the wrapper below; the global dlsym is the interposed one, which can
  // hide names and leave simulated errors.
  return reinterpret_cast<F>(emu::real::dlsym(RTLD_NEXT, name));
}
}  // namespace

void* dlopen(const char* file, int flags) {
  static const DlopenFn real = next<DlopenFn>("dlopen");
  return real(file, flags);
}

void* dlsym(void* handle, const char* name) {
  static const DlsymFn real = next<DlsymFn>("dlsym");
  return real(handle, name);
}

char* dlerror() {
  static const DlerrorFn real = next<DlerrorFn>("dlerror");
  return real();
}

int dlclose(void* handle) {
  static const DlcloseFn real = next<DlcloseFn>("dlclose");
  return real(handle);
}

int open(const char* path, int flags, unsigned mode) {
  static const OpenFn real = library<OpenFn>("open");
  // mode goes along on every call; it counts when flags ask for a file to be created.
  return real(path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t count) {
  static const WriteFn real = library<WriteFn>("write");
  return real(fd, data, count);
}

int close(int fd) {
  static const CloseFn real = library<CloseFn>("close");
  return real(fd);
}

}  // namespace emu::real
