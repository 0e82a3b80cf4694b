/*
 * Holds a fixed table of remote buttons, each with one code for either type of remote, and finds a
 * code by the button's name.
 */
#include "emulator/core/remote_keys.h"

#include <array>

#include "receiver/tap.h"

namespace emu {
namespace {

constexpr RemoteButton same(std::string_view name, uint32_t code) { return {name, code, code}; }
// Relies on the digit codes being consecutive: 7 gives RKEY_0 + 7.
constexpr RemoteButton digit(std::string_view name, uint32_t n) { return same(name, RKEY_0 + n); }

constexpr std::array kButtons{
    same("ok", RKEY_Ok),
    same("exit", RKEY_Exit),
    RemoteButton{"up", RKEY_Up, RKEY2_Up},
    RemoteButton{"down", RKEY_Down, RKEY2_Down},
    RemoteButton{"red", RKEY_Red, RKEY2_Red},
    RemoteButton{"green", RKEY_Green, RKEY2_Green},
    RemoteButton{"yellow", RKEY_Yellow, RKEY2_Yellow},
    RemoteButton{"blue", RKEY_Blue, RKEY2_Blue},
    digit("0", 0), digit("1", 1), digit("2", 2), digit("3", 3), digit("4", 4),
    digit("5", 5), digit("6", 6), digit("7", 7), digit("8", 8), digit("9", 9),
};

}  // namespace

std::span<const RemoteButton> remoteButtons() { return kButtons; }

// Type 2 takes the second code and any other number the first. Names must match exactly, so "OK"
// finds nothing where "ok" does.
std::optional<uint32_t> remoteKeyCode(std::string_view name, int remoteType) {
  for (const RemoteButton& button : kButtons) {
    if (button.name == name) return remoteType == 2 ? button.typeTwo : button.typeOne;
  }
  return std::nullopt;
}

}  // namespace emu
