/*
 * Holds the pixel operations of Picture and its PNG reading and writing, all over one row-major
 * vector of four-byte pixels that stb reads and fills directly. Blending, copying and filling clip
 * to the picture's edges. The two stb implementation macros may be defined in only one source file
 * of a program, or the linker finds the library's functions twice.
 */
#include "picture.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace art {

static_assert(sizeof(Rgba8) == 4, "pixels are handed to stb as packed RGBA bytes");

Picture::Picture(int width, int height, Rgba8 fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

// The box must lie wholly inside this picture: unlike the drawing methods, this one does not clip,
// and at() checks no bounds.
Picture Picture::crop(int x, int y, int w, int h) const {
  Picture out(w, h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.at(i, j) = at(x + i, y + j);
  return out;
}

void Picture::blend(const Picture& top, int x, int y) {
  for (int j = 0; j < top.height(); ++j) {
    for (int i = 0; i < top.width(); ++i) {
      int px = x + i, py = y + j;
      if (px < 0 || py < 0 || px >= width_ || py >= height_) continue;
      const Rgba8 s = top.at(i, j);
      Rgba8& d = at(px, py);
      // The two weights add up to 255, so the result fits a byte, and the 127 rounds to the
      // nearest value: 200 over 100 at alpha 128 is (25600 + 12700 + 127) / 255 = 150.
      auto mix = [&](uint8_t src, uint8_t dst) {
        return static_cast<uint8_t>((src * s.a + dst * (255 - s.a) + 127) / 255);
      };
      // The alpha formula keeps an opaque pixel opaque: 128 over 255 gives 128 + 127 = 255.
      d = {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b),
           static_cast<uint8_t>(s.a + (d.a * (255 - s.a) + 127) / 255)};
    }
  }
}

void Picture::copy(const Picture& top, int x, int y) {
  for (int j = 0; j < top.height(); ++j)
    for (int i = 0; i < top.width(); ++i) {
      int px = x + i, py = y + j;
      if (px >= 0 && py >= 0 && px < width_ && py < height_) at(px, py) = top.at(i, j);
    }
}

void Picture::fill(int x, int y, int w, int h, Rgba8 colour) {
  for (int j = std::max(0, y); j < std::min(height_, y + h); ++j)
    for (int i = std::max(0, x); i < std::min(width_, x + w); ++i) at(i, j) = colour;
}

bool Picture::savePng(const std::string& path) const {
  return stbi_write_png(path.c_str(), width_, height_, 4, pixels_.data(), width_ * 4) != 0;
}

std::optional<Picture> Picture::loadPng(const std::string& path) {
  int w = 0, h = 0, channels = 0;
  // The final 4 makes stb deliver RGBA whatever channels the file has, which the copy below relies
  // on.
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> data(stbi_load(path.c_str(), &w, &h, &channels, 4),
                                                            &stbi_image_free);
  if (!data) return std::nullopt;
  Picture out(w, h);
  std::copy_n(reinterpret_cast<const Rgba8*>(data.get()), static_cast<size_t>(w) * h, out.pixels_.begin());
  return out;
}

}  // namespace art
