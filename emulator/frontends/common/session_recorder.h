// Records the keys of a session with the tick each arrived at, and writes them as a
// script of the headless runner ("wait TICKS" and "key NAME" lines) which, run on the
// virtual clock from a fresh start, delivers the same keys at the same ticks and so ends
// on the same screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emulator/supervisor/supervised_receiver.h"
#include "emulator/types/listener.h"

namespace emu::frontends {

class SessionRecorder final : public Listener {
 public:
  using TickSource = std::function<uint32_t()>;

  // `remoteType` names the keys (a code no button of that remote sends stays a code);
  // ticks are counted from `now()` as it is at construction, the plug-in's start.
  SessionRecorder(int remoteType, TickSource now);

  void onKey(uint32_t code, uint32_t result) override;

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

// Hands every call to two listeners, the first first; what only a supervisor tells goes
// to the first alone.
class ListenerPair final : public SupervisorListener {
 public:
  ListenerPair(SupervisorListener& first, Listener& second) : first_(first), second_(second) {}
  // A second that hears frames and crashes too.
  ListenerPair(SupervisorListener& first, SupervisorListener& second)
      : first_(first), second_(second), secondSupervised_(&second) {}
  void onStarted(int32_t result) override { first_.onStarted(result), second_.onStarted(result); }
  void onSync() override { first_.onSync(), second_.onSync(); }
  void onSound(const SoundEvent& sound) override { first_.onSound(sound), second_.onSound(sound); }
  void onPrint(std::string text) override { first_.onPrint(text), second_.onPrint(text); }
  void onTerminal(int pts, std::string text) override {
    first_.onTerminal(pts, text), second_.onTerminal(pts, text);
  }
  void onKey(uint32_t code, uint32_t result) override { first_.onKey(code, result), second_.onKey(code, result); }
  void onExited() override { first_.onExited(), second_.onExited(); }
  void onLog(std::string line) override { first_.onLog(line), second_.onLog(line); }
  void onFault(std::string what) override { first_.onFault(what), second_.onFault(what); }
  void onFrame(const Image& frame, uint64_t sync) override {
    first_.onFrame(frame, sync);
    if (secondSupervised_) secondSupervised_->onFrame(frame, sync);
  }
  void onCrash(const Crash& crash) override {
    first_.onCrash(crash);
    if (secondSupervised_) secondSupervised_->onCrash(crash);
  }

 private:
  SupervisorListener& first_;
  Listener& second_;
  SupervisorListener* secondSupervised_ = nullptr;
};

}  // namespace emu::frontends
