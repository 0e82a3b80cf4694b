// The receiver's own pseudo-terminals. A plug-in's open of "/dev/pts/N" is served here,
// never by the PC's terminals: only the numbers the settings name open, and what is
// written goes to the front ends.
#pragma once

#include <map>
#include <optional>
#include <string_view>

#include "emulator/types/settings.h"

namespace emu {

class Terminals {
 public:
  explicit Terminals(const Settings& settings) : settings_(settings) {}

  // N for a path "/dev/pts/N" (decimal digits only), nothing for every other path.
  static std::optional<int> number(std::string_view path);
  bool opens(int pts) const;

  // `fd` is a descriptor of the PC's that stands for terminal `pts` while it is open.
  void attach(int fd, int pts) { open_[fd] = pts; }
  std::optional<int> terminalOf(int fd) const;
  void detach(int fd) { open_.erase(fd); }
  const std::map<int, int>& open() const { return open_; }

 private:
  const Settings& settings_;
  std::map<int, int> open_;
};

}  // namespace emu
