// The plug-in's system/popen/posix_spawn/posix_spawnp/pthread_create: a receiver runs no
// programs of a plug-in and gives it no second thread. Each attempt is a fault report and
// a failure the plug-in can handle (the sandbox refuses the system calls beneath them too,
// but the C library makes those with every signal blocked, where no report can be had).
// The receiver's own calls, which bind here too, pass through to the C library.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <spawn.h>
#include <stdio.h>

#include <string>

#include "emulator/loader/c_library.h"
#include "emulator/loader/interposed.h"
#include "emulator/services/services.h"

namespace {

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(emu::real::dlsym(RTLD_NEXT, name));
}

void refuse(const char* call, const char* what) {
  if (emu::Services* services = emu::Services::current()) {
    services->emit(emu::event::Fault{"the receiver refused " + std::string(call) + ": a plug-in " + what});
  }
}

}  // namespace

extern "C" {

int system(const char* command) {
  static const auto real = next<int (*)(const char*)>("system");
  if (!emu::interposed::fromPlugin(__builtin_return_address(0))) return real(command);
  refuse("system", "runs no programs");
  errno = EPERM;
  return -1;
}

FILE* popen(const char* command, const char* mode) {
  static const auto real = next<FILE* (*)(const char*, const char*)>("popen");
  if (!emu::interposed::fromPlugin(__builtin_return_address(0))) return real(command, mode);
  refuse("popen", "runs no programs");
  errno = EPERM;
  return nullptr;
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                        char* const[], char* const[]);
  static const auto real = next<Spawn>("posix_spawn");
  if (!emu::interposed::fromPlugin(__builtin_return_address(0))) return real(pid, path, actions, attributes, argv, envp);
  refuse("posix_spawn", "runs no programs");
  return EPERM;
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                        char* const[], char* const[]);
  static const auto real = next<Spawn>("posix_spawnp");
  if (!emu::interposed::fromPlugin(__builtin_return_address(0))) return real(pid, file, actions, attributes, argv, envp);
  refuse("posix_spawnp", "runs no programs");
  return EPERM;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = next<Create>("pthread_create");
  if (!emu::interposed::fromPlugin(__builtin_return_address(0))) return real(thread, attributes, start, argument);
  refuse("pthread_create", "has one thread, the receiver's");
  return EPERM;
}

}  // extern "C"
