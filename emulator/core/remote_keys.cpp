#include "emulator/core/remote_keys.h"

#include <array>

namespace emu {
namespace {

struct RemoteButton {
  std::string_view name;
  uint32_t typeOne;
  uint32_t typeTwo;
};

constexpr std::array<RemoteButton, 18> kButtons{{
    {"ok", 0x1001E, 0x1001E},     {"exit", 0x10017, 0x10017},  {"up", 0x10015, 0x1003F},
    {"down", 0x1000F, 0x10024},   {"red", 0x1003F, 0x10047},   {"green", 0x10024, 0x10048},
    {"yellow", 0x10025, 0x10049}, {"blue", 0x10026, 0x1004A},  {"0", 0x10000, 0x10000},
    {"1", 0x10001, 0x10001},      {"2", 0x10002, 0x10002},     {"3", 0x10003, 0x10003},
    {"4", 0x10004, 0x10004},      {"5", 0x10005, 0x10005},     {"6", 0x10006, 0x10006},
    {"7", 0x10007, 0x10007},      {"8", 0x10008, 0x10008},     {"9", 0x10009, 0x10009},
}};

constexpr auto kNames = [] {
  std::array<std::string_view, kButtons.size()> names{};
  for (size_t i = 0; i < kButtons.size(); ++i) names[i] = kButtons[i].name;
  return names;
}();

}  // namespace

std::optional<uint32_t> remoteKeyCode(std::string_view name, int remoteType) {
  for (const RemoteButton& button : kButtons) {
    if (button.name == name) return remoteType == 2 ? button.typeTwo : button.typeOne;
  }
  return std::nullopt;
}

std::span<const std::string_view> remoteKeyNames() { return kNames; }

}  // namespace emu
