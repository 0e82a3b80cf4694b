// The C library's own loader and file functions, past the interposers this executable
// puts in front of the plug-in. The receiver's own work uses these.
#pragma once

#include <sys/types.h>

namespace emu::real {

void* dlopen(const char* file, int flags);
void* dlsym(void* handle, const char* name);
char* dlerror();
int dlclose(void* handle);

int open(const char* path, int flags, unsigned mode);
ssize_t write(int fd, const void* data, size_t count);
int close(int fd);

}  // namespace emu::real
