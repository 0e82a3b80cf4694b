/*
 * Holds the regions of the display and blends them over a video frame, oldest first, so that a
 * later one lies on top. publish makes the present state the one composePublished shows, without
 * copying pixels: fill, draw and restore call keep to save the columns they are about to change,
 * and remove hands the pixels over through unpublish. Any new code that changes pixels must call
 * keep first too. While keepPublished_ is off, composePublished shows the live regions.
 */
#include "emulator/services/screen.h"

#include <algorithm>
#include <cstring>

namespace emu {

namespace {

Error unknownRegion(uint16_t handle) { return Error{"no region " + std::to_string(handle)}; }

// The part of a box that lies inside a w x h area, as [x0,x1) x [y0,y1).
struct Span {
  int64_t x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};
// The sums are 64-bit, so a 32-bit position near its end cannot wrap. x = -5, w = 20 in a width of
// 100 gives [0,15); x = 120, w = 10 gives [120,100), which counts as empty.
Span clip(int64_t x, int64_t y, int64_t w, int64_t h, int width, int height) {
  return {std::max<int64_t>(x, 0), std::max<int64_t>(y, 0), std::min<int64_t>(x + w, width),
          std::min<int64_t>(y + h, height)};
}

// The regions of a map, const or not, in the order they were made.
template <class Regions>
auto inCreationOrder(Regions& regions) {
  std::vector<decltype(&regions.begin()->second)> order;
  order.reserve(regions.size());
  for (auto& [handle, region] : regions) order.push_back(&region);
  // Handles are reused, so they say nothing about age: after 2 of 1, 2, 3 is removed, the next
  // region is 2 again and yet must lie on top.
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->order < b->order; });
  return order;
}

// Source-over along a row. Most of a picture is opaque: eight opaque pixels in a row
// are copied as they are, which is what source-over gives them.
void blendRow(uint32_t* to, const uint32_t* from, int64_t count) {
  constexpr int64_t kBlock = 8;
  int64_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    // The colour bits are masked from the start, and the top byte stays 0xFF only when all eight
    // alphas are 0xFF. A single alpha of 0x80 sends the whole block to blendOver.
    uint32_t alphas = 0xFF000000u;
    for (int64_t k = 0; k < kBlock; ++k) alphas &= from[i + k];
    if (alphas == 0xFF000000u) {
      std::copy_n(from + i, kBlock, to + i);
    } else {
      for (int64_t k = i; k < i + kBlock; ++k) to[k] = blendOver(to[k], from[k]);
    }
  }
  for (; i < count; ++i) to[i] = blendOver(to[i], from[i]);
}

}  // namespace

Expected<uint16_t> Screen::create(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // x and y are tested first so that the subtractions cannot go below 0. Testing x + w instead
  // could wrap: 1 + 0xFFFFFFFF is 0.
  if (w == 0 || h == 0 || x >= kWidth || y >= kHeight || w > kWidth - x || h > kHeight - y) {
    return Error{"region " + std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) +
                 "," + std::to_string(y) + " does not fit the display"};
  }
  if (regions_.size() >= limit_) return Error{"all " + std::to_string(limit_) + " regions are in use"};
  // The lowest free handle is taken, from 1 on; 0 is never handed out.
  uint16_t handle = 1;
  while (regions_.contains(handle)) ++handle;
  regions_[handle] = Region{int(x), int(y), Image(int(w), int(h)), created_++};
  if (watcher_) watcher_(handle, uint16_t(w));
  return handle;
}

// A lowered limit removes nothing: create refuses until enough regions have gone.
void Screen::setRegionLimit(uint16_t limit) { limit_ = std::clamp<uint16_t>(limit, 1, kMaxRegions); }

Status Screen::remove(uint16_t handle) {
  Region* target = find(handle);
  if (!target) return unknownRegion(handle);
  // Must come before the erase: the published entry points at the region and takes over its
  // pixels.
  unpublish(*target);
  regions_.erase(handle);
  if (watcher_) watcher_(handle, 0);
  return {};
}

void Screen::clear() {
  if (watcher_) {
    for (const auto& [handle, region] : regions_) watcher_(handle, 0);
  }
  regions_.clear();
  // These entries may point at the regions just destroyed, so they cannot outlive them.
  published_.clear();
  ++publications_;
}

void Screen::keepPublished(bool keep) {
  keepPublished_ = keep;
  publish();
}

void Screen::publish() {
  ++publications_;
  const auto order = inCreationOrder(regions_);
  published_.resize(keepPublished_ ? order.size() : 0);
  if (!keepPublished_) {
    // With -1, keep and unpublish return at once for this region.
    for (Region* region : order) region->published = -1;
    return;
  }
  for (size_t i = 0; i < order.size(); ++i) {
    Region& region = *order[i];
    Published& entry = published_[i];
    const Image& image = region.pixels;
    entry.x = region.x, entry.y = region.y, entry.width = image.width, entry.height = image.height;
    // No pixel is copied yet. The pointer must hold until unpublish, clear or the next publish
    // replaces it, so a region may not change its address meanwhile.
    entry.live = &region;
    entry.gone = Image();
    const size_t pixels = size_t(image.width) * size_t(image.height);
    // Only grows, so that later publishes reuse the memory. Its old words are not read, as each
    // row starts again with no kept columns.
    if (entry.kept.size() < pixels) entry.kept.resize(pixels);
    entry.keptColumns.assign(size_t(image.height), {});
    region.published = int(i);
  }
}

// Saves what a span held at the publish, so it must run before the pixels change, with a span
// already clipped to the region.
void Screen::keep(const Region& region, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (region.published < 0) return;
  Published& entry = published_[size_t(region.published)];
  const auto begin = uint16_t(x0), end = uint16_t(x1);
  // The columns outside a row's kept ones have not changed since the publish: a change
  // beyond them keeps what lies between too, so that the kept columns stay one run.
  for (int64_t y = y0; y < y1; ++y) {
    Published::Columns& columns = entry.keptColumns[size_t(y)];
    const uint32_t* row = &region.pixels.at(0, int(y));
    uint32_t* kept = entry.kept.data() + size_t(y) * size_t(entry.width);
    if (columns.begin == columns.end) {
      std::copy(row + begin, row + end, kept + begin);
      columns = {begin, end};
      continue;
    }
    // Columns already kept are not copied again, since the live ones may have changed. With
    // [10,20) kept, a change of [30,40) copies 20 to 40, of which 20 to 30 are still as published,
    // and the run becomes [10,40).
    if (begin < columns.begin) {
      std::copy(row + begin, row + columns.begin, kept + begin);
      columns.begin = begin;
    }
    if (end > columns.end) {
      std::copy(row + columns.end, row + end, kept + columns.end);
      columns.end = end;
    }
  }
}

void Screen::unpublish(Region& region) {
  if (region.published < 0) return;
  Published& entry = published_[size_t(region.published)];
  // Moved, not copied, which leaves the region without pixels: fit only for one about to be
  // erased. The entry goes on showing them until the next publish.
  entry.gone = std::move(region.pixels);
  entry.live = nullptr;
  region.published = -1;
}

const uint32_t* Screen::Published::liveRow(int y) const { return live ? &live->pixels.at(0, y) : &gone.at(0, y); }

void Screen::composePublished(const Image& video, Image& frame) const {
  if (!keepPublished_) {
    compose(video, frame);
    return;
  }
  frame = video;
  for (const Published& entry : published_) {
    for (int y = 0; y < entry.height; ++y) {
      uint32_t* to = &frame.at(entry.x, entry.y + y);
      const uint32_t* live = entry.liveRow(y);
      const auto [begin, end] = entry.keptColumns[size_t(y)];
      if (begin == end) {
        blendRow(to, live, entry.width);
        continue;
      }
      const uint32_t* kept = entry.kept.data() + size_t(y) * size_t(entry.width);
      // A row of 100 with [10,40) kept is blended as live [0,10), kept [10,40) and live [40,100).
      blendRow(to, live, begin);
      blendRow(to + begin, kept + begin, end - begin);
      blendRow(to + end, live + end, entry.width - end);
    }
  }
}

Screen::Region* Screen::find(uint16_t handle) {
  auto it = regions_.find(handle);
  return it == regions_.end() ? nullptr : &it->second;
}

const Screen::Region* Screen::region(uint16_t handle) const {
  auto it = regions_.find(handle);
  return it == regions_.end() ? nullptr : &it->second;
}

Status Screen::fill(uint16_t handle, Box box, uint32_t colour) {
  Region* target = find(handle);
  if (!target) return unknownRegion(handle);
  Image& image = target->pixels;
  Span span = clip(box.x, box.y, box.w, box.h, image.width, image.height);
  if (span.empty()) return {};
  keep(*target, span.x0, span.y0, span.x1, span.y1);
  for (int64_t y = span.y0; y < span.y1; ++y) {
    // The colour replaces the pixels, alpha included; blending with what lies below waits until
    // the frame is composed.
    std::fill_n(&image.at(int(span.x0), int(y)), span.x1 - span.x0, colour);
  }
  return {};
}

Status Screen::draw(uint16_t handle, int32_t x, int32_t y, const Picture& picture, bool blend) {
  Region* target = find(handle);
  if (!target) return unknownRegion(handle);
  Image& image = target->pixels;
  const Image& source = picture.image;
  Span span = clip(x, y, source.width, source.height, image.width, image.height);
  if (span.empty()) return {};
  keep(*target, span.x0, span.y0, span.x1, span.y1);
  // The drawn columns of the source, [first, last).
  const int first = int(span.x0 - x), last = int(span.x1 - x);
  for (int64_t row = span.y0; row < span.y1; ++row) {
    const int sourceRow = int(row - y);
    const uint32_t* from = &source.at(first, sourceRow);
    uint32_t* to = &image.at(int(span.x0), int(row));  // both from column `first` on
    if (!blend) {
      std::copy(from, from + (last - first), to);
      continue;
    }
    int c = first;
    auto blendUpTo = [&](int end) {
      for (; c < end; ++c) to[c - first] = blendOver(to[c - first], from[c - first]);
    };
    // c is the next source column to settle, and columns outside the runs are blended one by one.
    // For [5,20) with an opaque run [0,8) and a run [12,30) that is not, 5 to 8 are copied, 8 to
    // 12 blended and 12 to 20 skipped.
    for (size_t r = picture.rowStart[sourceRow]; r < picture.rowStart[sourceRow + 1]; ++r) {
      const Picture::Run& run = picture.runs[r];
      const int begin = std::max(run.begin, c), end = std::min(run.end, last);
      if (begin >= end) continue;
      blendUpTo(begin);
      if (run.opaque) std::copy(from + (begin - first), from + (end - first), to + (begin - first));
      // A run that is not opaque writes nothing and leaves the region as it was, so it may only
      // cover fully transparent pixels.
      c = end;
    }
    blendUpTo(last);
  }
  return {};
}

// save does not test the box's size itself, so ask here before setting a block aside for it.
Status Screen::canSave(uint16_t handle, Box box) const {
  if (!region(handle)) return unknownRegion(handle);
  if (box.w == 0 || box.h == 0 || uint64_t(box.w) * box.h * 4 > kMaxSavedBytes) {
    return Error{"a " + std::to_string(box.w) + "x" + std::to_string(box.h) + " box cannot be saved"};
  }
  return {};
}

Status Screen::save(uint16_t handle, Box box, uint32_t* block) const {
  const Region* source = region(handle);
  if (!source) return unknownRegion(handle);
  const Image& image = source->pixels;
  // Zeroed first, so that the parts of the box that hang over the region's edge are 0 in the
  // block.
  std::fill_n(block, size_t(box.w) * box.h, 0u);
  Span span = clip(box.x, box.y, box.w, box.h, image.width, image.height);
  for (int64_t y = span.y0; y < span.y1; ++y) {
    // The block holds box.w words a row, counted from the box's own corner: with box.x = -5,
    // region column 0 lands at word 5.
    std::copy_n(&image.at(int(span.x0), int(y)), span.x1 - span.x0,
                block + size_t(y - box.y) * box.w + size_t(span.x0 - box.x));
  }
  return {};
}

Status Screen::restore(uint16_t handle, Box box, const uint32_t* block, std::optional<uint32_t> blockBytes) {
  if (!block) return Error{"no block"};
  // Without blockBytes the size goes untested, and the caller must answer for box.w x box.h words.
  if (blockBytes && uint64_t(*blockBytes) < uint64_t(box.w) * box.h * 4) {
    return Error{"the block is smaller than a " + std::to_string(box.w) + "x" + std::to_string(box.h) + " box"};
  }
  Region* target = find(handle);
  if (!target) return unknownRegion(handle);
  Image& image = target->pixels;
  Span span = clip(box.x, box.y, box.w, box.h, image.width, image.height);
  if (span.empty()) return {};
  keep(*target, span.x0, span.y0, span.x1, span.y1);
  for (int64_t y = span.y0; y < span.y1; ++y) {
    // Same offsets as in save; words that stand for places outside the region are passed over.
    std::copy_n(block + size_t(y - box.y) * box.w + size_t(span.x0 - box.x), span.x1 - span.x0,
                &image.at(int(span.x0), int(y)));
  }
  return {};
}

Image Screen::compose(const Image& video) const {
  Image frame;
  compose(video, frame);
  return frame;
}

// Gives the pixel compose would, without building a frame. The point must lie inside the video.
uint32_t Screen::composePixel(const Image& video, int x, int y) const {
  uint32_t pixel = video.at(x, y);
  for (const Region* region : inCreationOrder(regions_)) {
    if (region->pixels.contains(x - region->x, y - region->y)) {
      pixel = blendOver(pixel, region->pixels.at(x - region->x, y - region->y));
    }
  }
  return pixel;
}

void Screen::compose(const Image& video, Image& frame) const {
  frame = video;
  for (const Region* region : inCreationOrder(regions_)) {
    const Image& image = region->pixels;
    // Nothing is clipped here: create admits only regions inside kWidth x kHeight, so the video
    // must be at least that large.
    for (int y = 0; y < image.height; ++y) blendRow(&frame.at(region->x, region->y + y), &image.at(0, y), image.width);
  }
}

}  // namespace emu
