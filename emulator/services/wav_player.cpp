/*
 * Reads a sound file whole, checks that its chunks describe 8- or 16-bit PCM, and keeps its
 * description, not its bytes, under a handle. open() does the reading and has checkWav() judge the
 * result; start() later looks the handle up. Handles are positions in opened_ counted from 1, so
 * after clear() the old ones are unknown and numbering begins again.
 */
#include "emulator/services/wav_player.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace emu {

namespace {
// The top byte is widened first, since shifting it as an int could reach the sign bit.
uint32_t little32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t little16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
}  // namespace

std::optional<std::string> checkWav(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return "not a RIFF/WAVE file";
  }
  bool havePcmFormat = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint8_t* chunk = bytes.data() + at;
    uint32_t size = little32(chunk + 4);
    // The loop condition keeps this subtraction from wrapping.
    if (size > bytes.size() - at - 8) return "a chunk runs past the end of the file";
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return "the format chunk is too short";
      uint16_t format = little16(chunk + 8), channels = little16(chunk + 10);
      uint16_t bits = little16(chunk + 22);
      if (format != 1) return "not PCM (format " + std::to_string(format) + ")";
      if (channels == 0 || little32(chunk + 12) == 0 || (bits != 8 && bits != 16)) {
        return "unusable PCM parameters";
      }
      havePcmFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!havePcmFormat) return "sound data before the format chunk";
      // The first data chunk settles it, even an empty one; later chunks are not looked at.
      return std::nullopt;
    }
    // Chunks are padded to an even length: size 5 moves on by 14 bytes.
    at += 8 + size + (size & 1);
  }
  return havePcmFormat ? "no sound data" : "no format chunk";
}

Expected<uint32_t> WavPlayer::open(const UniqueFd& fd, event::Sound sound) {
  const std::string& name = sound.file;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return Error{"cannot read " + name + ": " + std::strerror(errno)};
  // Checked before the buffer is allocated; a negative size would turn huge here and be refused
  // too.
  if (uint64_t(info.st_size) > kMaxBytes) {
    return Error{name + ": " + std::to_string(info.st_size) + " bytes, more than a receiver plays"};
  }
  std::vector<uint8_t> bytes(size_t(info.st_size));
  for (size_t done = 0; done < bytes.size();) {
    ssize_t got = pread(fd.get(), bytes.data() + done, bytes.size() - done, off_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error{"cannot read " + name + ": " + std::strerror(errno)};
    // The file ended sooner than fstat said: only what was read is judged.
    if (got == 0) {
      bytes.resize(done);
      break;
    }
    done += size_t(got);
  }
  if (std::optional<std::string> problem = checkWav(bytes)) return Error{name + ": " + *problem};
  opened_.push_back(std::move(sound));
  return uint32_t(opened_.size());
}

std::optional<event::Sound> WavPlayer::start(uint32_t handle) const {
  if (handle == 0 || handle > opened_.size()) return std::nullopt;
  return opened_[handle - 1];
}

}  // namespace emu
