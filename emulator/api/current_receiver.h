// The receiver that serves the interface's function-pointer objects right now.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "emulator/core/receiver.h"

namespace emu::api {

inline Receiver& current() {
  Receiver* receiver = Receiver::active();
  if (!receiver) {
    std::fputs("receiver interface called with no receiver made\n", stderr);
    std::abort();
  }
  return *receiver;
}

}  // namespace emu::api
