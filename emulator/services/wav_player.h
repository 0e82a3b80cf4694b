// The sound player: opens RIFF PCM files and starts them by handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/types/event.h"
#include "emulator/types/result.h"
#include "emulator/types/unique_fd.h"

namespace emu {

// Why a file is not a playable RIFF/WAVE PCM sound; nothing when it is.
std::optional<std::string> checkWav(const std::vector<uint8_t>& bytes);

class WavPlayer {
 public:
  // The largest sound file a receiver plays.
  static constexpr uint64_t kMaxBytes = 16u << 20;

  // A non-zero handle for a playable file, read whole from `fd`, that `sound` says where
  // it lies; or why there is none.
  Expected<uint32_t> open(const UniqueFd& fd, event::Sound sound);
  // The sound an opened handle stands for; nothing for an unknown handle.
  std::optional<event::Sound> start(uint32_t handle) const;
  void clear() { opened_.clear(); }

 private:
  std::vector<event::Sound> opened_;  // handle N is entry N-1
};

}  // namespace emu
