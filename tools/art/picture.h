// An 8-bit RGBA picture (straight alpha, bytes R, G, B, A per pixel) and its PNG files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace art {

struct Rgba8 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba8&) const = default;
};

class Picture {
 public:
  Picture() = default;
  Picture(int width, int height, Rgba8 fill = {});

  int width() const { return width_; }
  int height() const { return height_; }
  Rgba8& at(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  const Rgba8& at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

  // The w x h box at (x, y) as a picture of its own.
  Picture crop(int x, int y, int w, int h) const;
  // Draws `top` with its top left at (x, y), clipped: blended by its alpha, or copied.
  void blend(const Picture& top, int x, int y);
  void copy(const Picture& top, int x, int y);
  void fill(int x, int y, int w, int h, Rgba8 colour);

  bool savePng(const std::string& path) const;
  static std::optional<Picture> loadPng(const std::string& path);

 private:
  int width_ = 0, height_ = 0;
  std::vector<Rgba8> pixels_;
};

}  // namespace art
