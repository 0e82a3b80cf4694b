/*
 * Reads terminal numbers out of "/dev/pts/N" paths, checks them against the settings' list, and
 * looks up which terminal an attached descriptor stands for.
 */
#include "emulator/services/terminals.h"

#include <algorithm>

namespace emu {

std::optional<int> Terminals::number(std::string_view path) {
  constexpr std::string_view kPrefix = "/dev/pts/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = path.substr(kPrefix.size());
  // Six digits at most keep value at 999999 or below, so the sum cannot overflow an int.
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool Terminals::opens(int pts) const {
  return std::find(settings_.openTerminals.begin(), settings_.openTerminals.end(), pts) !=
         settings_.openTerminals.end();
}

std::optional<int> Terminals::terminalOf(int fd) const {
  auto it = open_.find(fd);
  if (it == open_.end()) return std::nullopt;
  return it->second;
}

}  // namespace emu
