// The buttons a script can press, by name, and the codes each remote type sends for them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace emu {

// The code the named button sends on a remote of the given type (1 or 2); nothing for an
// unknown name. A type-2 remote sends other codes for the colour and arrow buttons.
std::optional<uint32_t> remoteKeyCode(std::string_view name, int remoteType);

// Every button name, in the order the help lists them.
std::span<const std::string_view> remoteKeyNames();

}  // namespace emu
