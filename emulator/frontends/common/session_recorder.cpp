/*
 * Keeps each key event with its tick, and later replays the list as text, turning the gaps between
 * ticks into wait lines. The tick source is read at construction for the start and again in
 * script() for the final wait. script() changes nothing, so it can be called repeatedly while
 * recording goes on.
 */
#include "emulator/frontends/common/session_recorder.h"

#include <sstream>
#include <utility>
#include <variant>

#include "emulator/core/remote_keys.h"
#include "emulator/frontends/common/json_events.h"

namespace emu::frontends {
namespace {

std::string keyWord(uint32_t code, int remoteType) {
  for (const RemoteButton& button : remoteButtons()) {
    if ((remoteType == 2 ? button.typeTwo : button.typeOne) == code) return std::string(button.name);
  }
  return hexCode(code);
}

}  // namespace

SessionRecorder::SessionRecorder(int remoteType, TickSource now)
    : remoteType_(remoteType), now_(std::move(now)), start_(now_()) {}

void SessionRecorder::onEvent(const Event& event) {
  if (const auto* key = std::get_if<event::Key>(&event.body)) keys_.push_back({event.tick, uint32_t(key->code)});
}

std::string SessionRecorder::script(const std::string& heading) const {
  std::ostringstream out;
  std::istringstream lines(heading);
  for (std::string line; std::getline(lines, line);) out << "# " << line << "\n";
  uint32_t at = start_;
  auto waitUntil = [&](uint32_t tick) {
    // The signed difference survives a wrap of the tick counter: from 0xFFFFFFFE to 3 is a wait of
    // 5. Keys in the same tick get no wait between them.
    if (int32_t(tick - at) <= 0) return;
    out << "wait " << uint32_t(tick - at) << "\n";
    at = tick;
  };
  for (const Key& key : keys_) {
    waitUntil(key.tick);
    out << "key " << keyWord(key.code, remoteType_) << "\n";
  }
  waitUntil(now_());
  return out.str();
}

}  // namespace emu::frontends
