// The plug-in's dlopen/dlsym/dlerror/dlclose: logged, and able to hide the firmware
// objects or to fail opening the running program, as the settings say.
#include <cstring>
#include <string>

#include "emulator/core/receiver.h"
#include "emulator/loader/c_library.h"

namespace {

// The error a refused call leaves for the next dlerror, as the real loader would.
std::string pendingError;
bool errorPending = false;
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

}  // namespace

extern "C" {

void* dlopen(const char* file, int flags) {
  emu::Receiver* receiver = emu::Receiver::active();
  if (receiver) {
    receiver->log().record("dlopen", file, flags);
    if (!file && receiver->settings().failProgramDlopen) {
      fail("cannot open the running program");
      return nullptr;
    }
  }
  errorPending = false;
  return emu::real::dlopen(file, flags);
}

void* dlsym(void* handle, const char* name) {
  emu::Receiver* receiver = emu::Receiver::active();
  if (receiver) {
    receiver->log().record("dlsym", name);
    if (name && hidden(receiver->settings(), name)) {
      fail(std::string("undefined symbol: ") + name);
      return nullptr;
    }
  }
  if (!handle || !name) {
    fail("invalid handle or name");
    return nullptr;
  }
  errorPending = false;
  return emu::real::dlsym(handle, name);
}

char* dlerror(void) {
  if (emu::Receiver* receiver = emu::Receiver::active()) receiver->log().record("dlerror");
  if (errorPending) {
    errorPending = false;
    reportedError = pendingError;
    return reportedError.data();
  }
  return emu::real::dlerror();
}

int dlclose(void* handle) {
  if (emu::Receiver* receiver = emu::Receiver::active()) receiver->log().record("dlclose");
  if (!handle) {
    fail("invalid handle");
    return -1;
  }
  return emu::real::dlclose(handle);
}

}  // extern "C"
