// Records the keys of a session with the tick each arrived at, and writes them as a
// script of the headless runner ("wait TICKS" and "key NAME" lines) which, run on the
// virtual clock from a fresh start, delivers the same keys at the same ticks and so ends
// on the same screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emulator/types/event.h"

namespace emu::frontends {

class SessionRecorder {
 public:
  using TickSource = std::function<uint32_t()>;

  // `remoteType` names the keys (a code no button of that remote sends stays a code);
  // ticks are counted from `now()` as it is at construction, the plug-in's start.
  SessionRecorder(int remoteType, TickSource now);

  // Keeps the keys among the events a front end hears.
  void onEvent(const Event& event);

  // The script so far, waiting after the last key up to the present tick. `heading`
  // becomes its first comment lines.
  std::string script(const std::string& heading = {}) const;

 private:
  struct Key {
    uint32_t tick, code;
  };
  int remoteType_;
  TickSource now_;
  uint32_t start_;
  std::vector<Key> keys_;
};

}  // namespace emu::frontends
