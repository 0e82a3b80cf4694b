// What the plug-in's loader and file calls go through. The executable's own dlopen,
// dlsym, dlerror, dlclose, open, write and close (which the plug-in binds to) call these
// objects, so that a layer such as the call log can stand in front of them as in front
// of the interface's own function-pointer objects.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace emu::interposed {

// Whether the code at `caller` lies outside the receiver's own program: only a plug-in's
// unversioned references bind to the executable's interposers from outside it.
bool fromPlugin(const void* caller);

extern void* (*dlopen)(const char* file, int flags);
extern void* (*dlsym)(void* handle, const char* name);
extern char* (*dlerror)();
extern int (*dlclose)(void* handle);
extern int (*open)(const char* path, int flags, unsigned mode);
extern ssize_t (*write)(int fd, const void* data, size_t count);
extern int (*close)(int fd);

}  // namespace emu::interposed
