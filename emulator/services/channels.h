// The live channel and the picture the video plane shows for it.
#pragma once

#include <cstdint>

#include "emulator/types/image.h"

namespace emu {

class Channels {
 public:
  static constexpr int32_t kMainPicture = 1;

  void reset(int32_t svcType, int32_t svcNum);  // a channel is playing
  int32_t svcType() const { return svcType_; }
  int32_t svcNum() const { return svcNum_; }
  bool playing() const { return playing_; }
  bool stop(int32_t mainSub);
  bool start(int32_t mainSub, int32_t svcType, int32_t svcNum);

  // The video plane now: a generated picture of the channel, black when stopped.
  const Image& picture();
  uint64_t picturesMade() const { return picturesMade_; }  // changes whenever picture() does

 private:
  int32_t svcType_ = 0;
  int32_t svcNum_ = 1;
  bool playing_ = true;
  Image picture_;
  bool pictureOfPlaying_ = false;
  int32_t pictureType_ = -1, pictureNum_ = -1;
  uint64_t picturesMade_ = 0;
};

}  // namespace emu
