// Records the frames a plug-in publishes as an animated WebP (libwebp's animation encoder):
// each frame is shown from the tick of its sync until the next frame's, 10 ms a tick, so
// that the animation plays at the receiver's speed whatever the clock of the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "emulator/types/event.h"
#include "emulator/types/image.h"
#include "emulator/types/result.h"

namespace emu::frontends {

struct VideoOptions {
  std::filesystem::path file;
  int width = 0, height = 0;  // the animation's size; 0: the frame's own
  uint32_t framesPerSecond = 0;  // at most this many frames a second of receiver time, the
                                 // last of each interval shown; 0: every sync
};

class VideoRecorder {
 public:
  explicit VideoRecorder(VideoOptions options);
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // Keeps the frames among the events a front end hears, at the ticks they carry.
  void onEvent(const Event& event);
  // A frame the screen showed from `tick` on.
  void add(const Image& frame, uint32_t tick);

  // Ends the animation at `endTick` (the last frame shows until then): the file's bytes, or
  // an error when nothing was recorded.
  Expected<std::string> assemble(uint32_t endTick);
  // The same, written to the options' file.
  Status finish(uint32_t endTick);

  uint32_t frames() const { return frames_; }  // frames encoded so far

 private:
  struct Encoder;
  bool encode(const Image& frame, int timestampMs);

  VideoOptions options_;
  std::unique_ptr<Encoder> encoder_;
  std::optional<Image> pending_;  // with a frame rate: the newest frame of the present interval
  int pendingMs_ = 0;
  int lastMs_ = -1;  // the timestamp of the last frame encoded
  uint32_t frames_ = 0;
  bool failed_ = false;
};

}  // namespace emu::frontends
