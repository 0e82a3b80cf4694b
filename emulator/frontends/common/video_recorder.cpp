/*
 * Feeds frames to libwebp's animation encoder with rising millisecond timestamps and returns or
 * writes the finished file. Without a frame rate add() encodes at once; with one it holds the
 * newest frame in pending_ until a frame of another interval arrives. assemble() encodes the held
 * frame, marks the end and builds the bytes, and finish() writes them to disk. Once failed_ is
 * set, later frames are ignored and assemble() gives an error.
 */
#include "emulator/frontends/common/video_recorder.h"

#include "emulator/frontends/common/pending_file.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <variant>

namespace emu::frontends {

namespace {
constexpr int kMsPerTick = 10;
}

struct VideoRecorder::Encoder {
  WebPAnimEncoder* encoder = nullptr;
  WebPConfig config;
  ~Encoder() {
    if (encoder) WebPAnimEncoderDelete(encoder);
  }
};

VideoRecorder::VideoRecorder(VideoOptions options)
    : options_(std::move(options)), encoder_(std::make_unique<Encoder>()) {
  WebPConfigInit(&encoder_->config);
  encoder_->config.quality = 80;
  encoder_->config.method = 2;  // a tenth of the default's time, a little larger
}

VideoRecorder::~VideoRecorder() = default;

bool VideoRecorder::encode(const Image& frame, int timestampMs) {
  const int width = options_.width > 0 ? options_.width : frame.width;
  const int height = options_.height > 0 ? options_.height : frame.height;
  // The encoder is made with the first frame, because the animation's size may come from it.
  if (!encoder_->encoder) {
    WebPAnimEncoderOptions animation;
    if (!WebPAnimEncoderOptionsInit(&animation)) return false;
    animation.anim_params.loop_count = 0;  // for ever
    encoder_->encoder = WebPAnimEncoderNew(width, height, &animation);
    if (!encoder_->encoder) return false;
  }
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return false;
  // Set before the import, so that the pixels go into the picture's ARGB buffer and not into YUV
  // planes.
  picture.use_argb = 1;
  picture.width = frame.width;
  picture.height = frame.height;
  // 0xAARRGGBB words are the bytes B, G, R, A on this little-endian machine.
  bool ok = WebPPictureImportBGRA(&picture, reinterpret_cast<const uint8_t*>(frame.pixels.data()), frame.width * 4) &&
            (width == frame.width && height == frame.height ? true : WebPPictureRescale(&picture, width, height)) &&
            WebPAnimEncoderAdd(encoder_->encoder, &picture, timestampMs, &encoder_->config);
  WebPPictureFree(&picture);
  if (ok) {
    lastMs_ = timestampMs;
    ++frames_;
  }
  return ok;
}

void VideoRecorder::onEvent(const Event& event) {
  if (const auto* frame = std::get_if<event::Frame>(&event.body)) add(frame->image, event.tick);
}

void VideoRecorder::add(const Image& frame, uint32_t tick) {
  // The import reads width times height pixels from the buffer, so a frame whose size does not
  // match its pixel count is dropped.
  if (failed_ || frame.pixels.empty() || frame.pixels.size() != size_t(frame.width) * size_t(frame.height)) return;
  // Later syncs in one tick still get a millisecond each: every sync is one frame.
  const int atMs = std::max(int(tick) * kMsPerTick, lastMs_ + 1);
  if (options_.framesPerSecond == 0) {
    failed_ = !encode(frame, atMs);
    return;
  }
  const int intervalMs = std::max(1, int(1000 / options_.framesPerSecond));
  // Rounds down to the start of the interval: at 25 frames a second an interval is 40 ms, and a
  // frame at 130 ms belongs to slot 120.
  const int slotMs = atMs / intervalMs * intervalMs;
  // A frame in a new slot sends the held one to the encoder; one in the same slot just replaces
  // it. The max() keeps timestamps strictly rising.
  if (pending_ && slotMs != pendingMs_) failed_ = !encode(*pending_, std::max(pendingMs_, lastMs_ + 1));
  pending_ = frame;
  pendingMs_ = slotMs;
}

Expected<std::string> VideoRecorder::assemble(uint32_t endTick) {
  // The last held frame has no successor to push it out, so it is encoded here.
  if (pending_ && !failed_) failed_ = !encode(*pending_, std::max(pendingMs_, lastMs_ + 1));
  pending_.reset();
  if (failed_) return Error{"cannot encode the video"};
  if (!encoder_->encoder) return Error{"no frames for the video: the plug-in published none"};
  const int endMs = std::max(int(endTick) * kMsPerTick, lastMs_ + 1);
  WebPData data;
  WebPDataInit(&data);
  // Adding a null frame tells libwebp when the animation ends, which gives the last frame its
  // duration.
  if (!WebPAnimEncoderAdd(encoder_->encoder, nullptr, endMs, nullptr) ||
      !WebPAnimEncoderAssemble(encoder_->encoder, &data)) {
    failed_ = true;
    return Error{"cannot encode the video"};
  }
  // The bytes are copied out because WebPDataClear() frees libwebp's buffer.
  std::string bytes(reinterpret_cast<const char*>(data.bytes), data.size);
  WebPDataClear(&data);
  return bytes;
}

Status VideoRecorder::finish(uint32_t endTick) {
  Expected<std::string> bytes = assemble(endTick);
  if (!bytes) return Error{bytes.error() + " '" + options_.file.string() + "'"};
  // Opened only after the encoding has succeeded, so a failed recording does not touch the
  // target's folder.
  PendingFile out(options_.file);
  if (!out.valid() || !out.commit(*bytes)) return Error{"cannot write the video '" + options_.file.string() + "'"};
  return {};
}

}  // namespace emu::frontends
