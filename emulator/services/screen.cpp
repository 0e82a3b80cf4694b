#include "emulator/services/screen.h"

#include <algorithm>

namespace emu {

namespace {

Error unknownRegion(uint16_t handle) { return Error{"no region " + std::to_string(handle)}; }

// The part of a box that lies inside a w x h area, as [x0,x1) x [y0,y1).
struct Span {
  int64_t x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};
Span clip(int64_t x, int64_t y, int64_t w, int64_t h, int width, int height) {
  return {std::max<int64_t>(x, 0), std::max<int64_t>(y, 0), std::min<int64_t>(x + w, width),
          std::min<int64_t>(y + h, height)};
}

}  // namespace

Expected<uint16_t> Screen::create(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  if (w == 0 || h == 0 || x >= kWidth || y >= kHeight || w > kWidth - x || h > kHeight - y) {
    return Error{"region " + std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) +
                 "," + std::to_string(y) + " does not fit the display"};
  }
  for (uint16_t handle = 1; handle <= kMaxRegions; ++handle) {
    if (regions_.contains(handle)) continue;
    regions_[handle] = Region{int(x), int(y), Image(int(w), int(h)), created_++};
    return handle;
  }
  return Error{"all " + std::to_string(kMaxRegions) + " regions are in use"};
}

Status Screen::remove(uint16_t handle) {
  if (!regions_.erase(handle)) return unknownRegion(handle);
  return {};
}

void Screen::clear() { regions_.clear(); }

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
  for (int64_t y = span.y0; y < span.y1; ++y) {
    std::fill_n(&image.at(int(span.x0), int(y)), span.x1 - span.x0, colour);
  }
  return {};
}

Status Screen::draw(uint16_t handle, int32_t x, int32_t y, const Image& source, bool blend) {
  Region* target = find(handle);
  if (!target) return unknownRegion(handle);
  Image& image = target->pixels;
  Span span = clip(x, y, source.width, source.height, image.width, image.height);
  for (int64_t row = span.y0; row < span.y1; ++row) {
    const uint32_t* from = &source.at(int(span.x0 - x), int(row - y));
    uint32_t* to = &image.at(int(span.x0), int(row));
    int64_t count = span.x1 - span.x0;
    if (!blend) {
      std::copy_n(from, count, to);
      continue;
    }
    for (int64_t i = 0; i < count; ++i) to[i] = blendOver(to[i], from[i]);
  }
  return {};
}

Status Screen::save(uint16_t handle, Box box, uint32_t* block) const {
  const Region* source = region(handle);
  if (!source) return unknownRegion(handle);
  const Image& image = source->pixels;
  std::fill_n(block, size_t(box.w) * box.h, 0u);
  Span span = clip(box.x, box.y, box.w, box.h, image.width, image.height);
  for (int64_t y = span.y0; y < span.y1; ++y) {
    std::copy_n(&image.at(int(span.x0), int(y)), span.x1 - span.x0,
                block + size_t(y - box.y) * box.w + size_t(span.x0 - box.x));
  }
  return {};
}

Status Screen::restore(uint16_t handle, Box box, const uint32_t* block) {
  Region* target = find(handle);
  if (!target) return unknownRegion(handle);
  Image& image = target->pixels;
  Span span = clip(box.x, box.y, box.w, box.h, image.width, image.height);
  for (int64_t y = span.y0; y < span.y1; ++y) {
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

std::vector<const Screen::Region*> Screen::inCreationOrder() const {
  std::vector<const Region*> order;
  order.reserve(regions_.size());
  for (const auto& [handle, region] : regions_) order.push_back(&region);
  std::sort(order.begin(), order.end(), [](const Region* a, const Region* b) { return a->order < b->order; });
  return order;
}

uint32_t Screen::composePixel(const Image& video, int x, int y) const {
  uint32_t pixel = video.at(x, y);
  for (const Region* region : inCreationOrder()) {
    if (region->pixels.contains(x - region->x, y - region->y)) {
      pixel = blendOver(pixel, region->pixels.at(x - region->x, y - region->y));
    }
  }
  return pixel;
}

void Screen::compose(const Image& video, Image& frame) const {
  frame = video;
  for (const Region* region : inCreationOrder()) {
    const Image& image = region->pixels;
    for (int y = 0; y < image.height; ++y) {
      const uint32_t* from = &image.at(0, y);
      uint32_t* to = &frame.at(region->x, region->y + y);
      for (int x = 0; x < image.width; ++x) to[x] = blendOver(to[x], from[x]);
    }
  }
}

}  // namespace emu
