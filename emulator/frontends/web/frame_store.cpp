/*
 * Turns each published picture into a numbered frame and hands it to readers through shared
 * pointers. publish() compares the picture with the previous frame and builds the new one outside
 * the lock, then stores it under the lock and wakes the waiters in newerThan(). A reader's frame
 * outlives its removal from the store, and its PNG is encoded without holding the store's mutex.
 */
#include "emulator/frontends/web/frame_store.h"

#include <algorithm>

#include "emulator/frontends/web/png_encoder.h"

namespace emu::web {

// changeRgba_ reads the members, since the parameter `pixels` has been moved from by then; pixels_
// and change_ must therefore stay declared before it.
PublishedFrame::PublishedFrame(uint64_t number, uint32_t tick, Image pixels, Box change)
    : number_(number), tick_(tick), pixels_(std::move(pixels)), change_(change),
      changeRgba_(rgbaBox(pixels_, change_)) {}

const std::string& PublishedFrame::png() const {
  // Readers arriving together wait for one encoding. An empty result counts as done, so a failure
  // is not tried again.
  std::call_once(encoded_, [this] { png_ = encodePng(pixels_); });
  return png_;
}

const std::string& PublishedFrame::changePng() const {
  std::call_once(changeEncoded_, [this] { changePng_ = encodeBox(pixels_, change_); });
  return changePng_;
}

std::string encodeBox(const Image& picture, const Box& box) {
  if (box.empty()) return {};
  Image part(box.width, box.height);
  for (int y = 0; y < box.height; ++y) {
    // Only emptiness was tested above: the caller must pass a box that lies inside the picture.
    const uint32_t* row = &picture.at(box.x, box.y + y);
    std::copy(row, row + box.width, &part.at(0, y));
  }
  return encodePng(part);
}

std::string rgbaBox(const Image& picture, const Box& box) {
  // Negative sizes become 0 before the cast, which would otherwise turn them into huge ones.
  std::string bytes(size_t(std::max(box.width, 0)) * size_t(std::max(box.height, 0)) * 4, '\0');
  char* out = bytes.data();
  for (int y = 0; y < box.height; ++y) {
    const uint32_t* row = &picture.at(box.x, box.y + y);
    for (int x = 0; x < box.width; ++x, out += 4) {
      const uint32_t p = row[x];
      // 0xFF102030 is written as the bytes 10 20 30 FF.
      out[0] = char(p >> 16), out[1] = char(p >> 8), out[2] = char(p), out[3] = char(p >> 24);
    }
  }
  return bytes;
}

Box changedBox(const Image& before, const Image& now) {
  if (before.width != now.width || before.height != now.height) return {0, 0, now.width, now.height};
  int left = now.width, right = -1, top = now.height, bottom = -1;
  for (int y = 0; y < now.height; ++y) {
    const uint32_t* a = &before.pixels[size_t(y) * size_t(now.width)];
    const uint32_t* b = &now.pixels[size_t(y) * size_t(now.width)];
    if (std::equal(a, a + now.width, b)) continue;
    // The row is known to differ, so both scans stop at a differing pixel without a bounds test.
    int first = 0, last = now.width - 1;
    while (a[first] == b[first]) ++first;
    while (a[last] == b[last]) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return {};
  // Both edges are inclusive: columns 3 to 5 give a width of 3.
  return {left, top, right - left + 1, bottom - top + 1};
}

void FrameStore::publish(uint32_t tick, Image pixels) {
  const std::shared_ptr<const PublishedFrame> previous = latest();  // only this thread publishes
  const Box change = previous ? changedBox(previous->pixels(), pixels) : Box{0, 0, pixels.width, pixels.height};
  auto frame = std::make_shared<const PublishedFrame>(previous ? previous->number() + 1 : 1, tick,
                                                      std::move(pixels), change);
  {
    std::lock_guard lock(mutex_);
    recent_.push_back(frame);
    if (recent_.size() > kKept) recent_.pop_front();
    latest_ = std::move(frame);
  }
  published_.notify_all();
}

std::shared_ptr<const PublishedFrame> FrameStore::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

std::shared_ptr<const PublishedFrame> FrameStore::find(uint64_t number) const {
  std::lock_guard lock(mutex_);
  for (const auto& frame : recent_) {
    if (frame->number() == number) return frame;
  }
  return nullptr;
}

std::shared_ptr<const PublishedFrame> FrameStore::newerThan(uint64_t after,
                                                            std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  published_.wait_for(lock, timeout, [&] { return closed_ || (latest_ && latest_->number() > after); });
  // Null when the wait ends before the first frame was published.
  return latest_;
}

void FrameStore::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  published_.notify_all();
}

}  // namespace emu::web
