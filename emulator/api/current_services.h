// The services the interface's function-pointer objects serve right now.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "emulator/services/services.h"

namespace emu::api {

inline Services& current() {
  Services* services = Services::current();
  if (!services) {
    std::fputs("receiver interface called with no receiver made\n", stderr);
    std::abort();
  }
  return *services;
}

}  // namespace emu::api
