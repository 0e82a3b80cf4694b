// A mono 16-bit PCM RIFF WAVE file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wavsynth {

// Writes `samples` at `rate` samples per second; false when the file cannot be written.
bool writeWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate);

}  // namespace wavsynth
