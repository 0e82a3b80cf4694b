// The sound player: opens RIFF PCM files and starts them by handle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "emulator/types/result.h"

namespace emu {

// Why a file is not a playable RIFF/WAVE PCM sound; nothing when it is.
std::optional<std::string> checkWav(const std::vector<uint8_t>& bytes);

class WavPlayer {
 public:
  // A non-zero handle for a playable file, or why there is none.
  Expected<uint32_t> open(const std::filesystem::path& host);
  // The file name of an opened sound (e.g. "red.wav"), nothing for an unknown handle.
  std::optional<std::string> start(uint32_t handle) const;
  void clear() { opened_.clear(); }

 private:
  std::vector<std::string> opened_;  // handle N is entry N-1
};

}  // namespace emu
