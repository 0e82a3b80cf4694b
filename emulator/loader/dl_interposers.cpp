// The plug-in's dlopen/dlsym/dlerror/dlclose: able to hide the firmware objects, to fail
// opening the running program or to leave an error text beside a found address, as the
// settings say.
#include <cstring>
#include <string>

#include "emulator/loader/c_library.h"
#include "emulator/loader/interposed.h"
#include "emulator/services/services.h"

namespace {

// The error a refused call leaves for the next dlerror, as the real loader would.
std::string pendingError;
// Kept apart from the text, so that an old text can stay in pendingError once it has been
// reported.
bool errorPending = false;
// lastError hands out a pointer into this copy, so a later fail() can rewrite pendingError without
// changing what the caller still holds.
std::string reportedError;

void fail(std::string text) {
  pendingError = std::move(text);
  errorPending = true;
}

bool hidden(const emu::Settings& settings, const char* name) {
  return (settings.hideOsdInfo && std::strcmp(name, "_osdInfo") == 0) ||
         (settings.hideTapTask && std::strcmp(name, "_tapTask") == 0) ||
         (settings.hideCurTapTask && std::strcmp(name, "_curTapTask") == 0);
}

void* openLibrary(const char* file, int flags) {
  emu::Services* services = emu::Services::current();
  // A null file asks for the running program itself; opening a named library is not affected by
  // this setting.
  if (services && !file && services->settings.failProgramDlopen) {
    services->simulatedFailure("dlopen of the running program fails");
    fail("cannot open the running program");
    return nullptr;
  }
  // Drops a simulated error nobody collected, so that the next lastError asks the real loader
  // about this call.
  errorPending = false;
  return emu::real::dlopen(file, flags);
}

void* findSymbol(void* handle, const char* name) {
  emu::Services* services = emu::Services::current();
  if (services && name && hidden(services->settings, name)) {
    services->simulatedFailure(std::string("dlsym: ") + name + " is hidden");
    fail(std::string("undefined symbol: ") + name);
    return nullptr;
  }
  if (!handle || !name) {
    fail("invalid handle or name");
    return nullptr;
  }
  errorPending = false;
  void* address = emu::real::dlsym(handle, name);
  // The address is still returned below, so a caller that judges the look-up by dlerror sees a
  // failure although it holds a result.
  if (services && services->settings.loaderErrorAfterFind) {
    services->simulatedFailure(std::string("dlsym: ") + name + " found, but dlerror reports an earlier error");
    fail("an error left from an earlier call");
  }
  return address;
}

char* lastError() {
  // Reporting clears the flag: a second call in a row falls through to the real dlerror.
  if (errorPending) {
    errorPending = false;
    reportedError = pendingError;
    return reportedError.data();
  }
  return emu::real::dlerror();
}

int closeLibrary(void* handle) {
  if (!handle) {
    fail("invalid handle");
    return -1;
  }
  return emu::real::dlclose(handle);
}

}  // namespace

namespace emu::interposed {
// The C functions below call through these pointers, so replacing one puts a layer in front of the
// function it names here.
void* (*dlopen)(const char*, int) = openLibrary;
void* (*dlsym)(void*, const char*) = findSymbol;
char* (*dlerror)() = lastError;
int (*dlclose)(void*) = closeLibrary;
}  // namespace emu::interposed

extern "C" {
void* dlopen(const char* file, int flags) { return emu::interposed::dlopen(file, flags); }
void* dlsym(void* handle, const char* name) { return emu::interposed::dlsym(handle, name); }
char* dlerror(void) { return emu::interposed::dlerror(); }
int dlclose(void* handle) { return emu::interposed::dlclose(handle); }
}
