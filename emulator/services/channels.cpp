#include "emulator/services/channels.h"

#include "emulator/services/screen.h"

namespace emu {

void Channels::reset(int32_t svcType, int32_t svcNum) {
  svcType_ = svcType;
  svcNum_ = svcNum;
  playing_ = true;
}

bool Channels::stop(int32_t mainSub) {
  if (mainSub != kMainPicture) return false;
  playing_ = false;
  return true;
}

bool Channels::start(int32_t mainSub, int32_t svcType, int32_t svcNum) {
  if (mainSub != kMainPicture) return false;
  reset(svcType, svcNum);
  return true;
}

const Image& Channels::picture() {
  if (!picture_.pixels.empty() && pictureOfPlaying_ == playing_ &&
      (!playing_ || (pictureType_ == svcType_ && pictureNum_ == svcNum_))) {
    return picture_;
  }
  picture_ = Image(Screen::kWidth, Screen::kHeight, 0xFF000000);
  ++picturesMade_;
  pictureOfPlaying_ = playing_;
  pictureType_ = svcType_;
  pictureNum_ = svcNum_;
  if (!playing_) return picture_;
  // Eight colour bars whose shades shift with the channel, and a band of the channel's
  // number in binary across the bottom, so pictures of two channels differ.
  static constexpr uint32_t kBars[8] = {0xFFC0C0C0, 0xFFC0C000, 0xFF00C0C0, 0xFF00C000,
                                        0xFFC000C0, 0xFFC00000, 0xFF0000C0, 0xFF101010};
  uint32_t shift = uint32_t(svcNum_ + 8 * svcType_) & 7;
  for (int y = 0; y < Screen::kHeight; ++y) {
    for (int x = 0; x < Screen::kWidth; ++x) {
      uint32_t colour = kBars[(uint32_t(x / 90) + shift) & 7];
      if (y >= 480) colour = (uint32_t(svcNum_) >> (x / 45)) & 1 ? 0xFFFFFFFF : 0xFF202020;
      picture_.at(x, y) = colour;
    }
  }
  return picture_;
}

}  // namespace emu
