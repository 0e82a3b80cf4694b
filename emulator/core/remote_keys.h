// The buttons of the receiver's remote control, by name, and the codes each remote type
// sends for them: every front end presses buttons through these tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace emu {

struct RemoteButton {
  std::string_view name;  // "ok", "red", "0".."9"
  uint32_t typeOne;       // the code a standard remote sends
  uint32_t typeTwo;       // the code a type-2 remote sends
};

// Every button, in the order the help lists them.
std::span<const RemoteButton> remoteButtons();

// The code the named button sends on a remote of the given type (1 or 2); nothing for an
// unknown name.
std::optional<uint32_t> remoteKeyCode(std::string_view name, int remoteType);

}  // namespace emu
