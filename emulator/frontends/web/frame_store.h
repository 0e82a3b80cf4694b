// The frames the receiver has published, as the page and the API see them: the newest
// one, numbered, with its PNG encoding made once, by the first reader that wants it.
// Each frame also knows the box in which it differs from the one before, so that a page
// that showed that one is sent only the box: most frames of a game light one button or
// change the score. Written by the receiver's thread, read by the server's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "emulator/types/image.h"

namespace emu::web {

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Box&) const = default;
};

class PublishedFrame {
 public:
  // `change`: where it differs from the frame before (empty when it does not).
  // The change's raw pixels are made here, on the publishing thread, not on a reader's.
  PublishedFrame(uint64_t number, uint32_t tick, Image pixels, Box change);

  uint64_t number() const { return number_; }  // 1 for the first frame, then one more each
  uint32_t tick() const { return tick_; }       // the receiver's tick when it was published
  const Image& pixels() const { return pixels_; }
  const Box& change() const { return change_; }
  // Encoded at the first call; empty if encoding failed.
  const std::string& png() const;
  const std::string& changePng() const;  // the box of change() only
  const std::string& changeRgba() const { return changeRgba_; }  // as rgbaBox() gives it

 private:
  uint64_t number_;
  uint32_t tick_;
  Image pixels_;
  Box change_;
  std::string changeRgba_;
  mutable std::once_flag encoded_, changeEncoded_;
  mutable std::string png_, changePng_;
};

// The smallest box holding every pixel in which two pictures of one size differ; the
// whole of `now` when their sizes differ.
Box changedBox(const Image& before, const Image& now);
// The box of the picture as a PNG file; empty for an empty box.
std::string encodeBox(const Image& picture, const Box& box);
// The box of the picture as bytes red, green, blue, alpha a pixel, row by row: what a
// canvas takes as it is, with nothing to decode.
std::string rgbaBox(const Image& picture, const Box& box);

class FrameStore {
 public:
  void publish(uint32_t tick, Image pixels);  // from one thread only
  std::shared_ptr<const PublishedFrame> latest() const;
  // One of the last few frames, by number; null once it is no longer kept.
  std::shared_ptr<const PublishedFrame> find(uint64_t number) const;
  // The newest frame once it is numbered above `after`, waiting at most `timeout`;
  // the newest as it is when the wait ends without one, or when close() is called.
  std::shared_ptr<const PublishedFrame> newerThan(uint64_t after, std::chrono::milliseconds timeout) const;
  void close();  // wakes every waiter: the server is stopping

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable published_;
  static constexpr size_t kKept = 8;  // a page that fell a few frames behind still gets a box
  std::shared_ptr<const PublishedFrame> latest_;
  std::deque<std::shared_ptr<const PublishedFrame>> recent_;
  bool closed_ = false;
};

}  // namespace emu::web
