/*
 * Packs 16-bit mono samples into a PCM WAV file, building header and data in one string and
 * writing it in a single call.
 */
#include "wav_file.h"

#include <fstream>

namespace wavsynth {
namespace {

// RIFF fields are little-endian whatever the machine that writes them.
void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace

bool writeWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate) {
  constexpr uint16_t kChannels = 1, kBits = 16, kBlockAlign = kChannels * kBits / 8;
  const uint32_t dataSize = static_cast<uint32_t>(samples.size()) * kBlockAlign;
  std::string out;
  out.reserve(44 + dataSize);
  out += "RIFF";
  // The size leaves out the 8 bytes of the tag and of the size itself: 100 samples give 36 + 200 =
  // 236.
  put32(out, 36 + dataSize);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, kChannels);
  put32(out, rate);
  put32(out, rate * kBlockAlign);
  put16(out, kBlockAlign);
  put16(out, kBits);
  out += "data";
  put32(out, dataSize);
  // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE FF.
  for (int16_t s : samples) put16(out, static_cast<uint16_t>(s));

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

}  // namespace wavsynth
