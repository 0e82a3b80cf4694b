// Looks a symbol up in the running firmware through the dynamic loader.
#include <dlfcn.h>

#include "firmware/fis.h"

extern "C" void* TryResolve(const char* name) {
  void* program = dlopen(nullptr, RTLD_LAZY | RTLD_GLOBAL);
  if (program == nullptr) return nullptr;
  void* address = dlsym(program, name);
  // An error text, also one left pending from before, means the address is not to be trusted.
  const char* error = dlerror();
  dlclose(program);
  return error != nullptr ? nullptr : address;
}
