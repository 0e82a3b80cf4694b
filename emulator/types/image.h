// A picture of 32-bit pixels 0xAARRGGBB, row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace emu {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  Image() = default;
  Image(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}

  const uint32_t& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  uint32_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  bool operator==(const Image&) const = default;
};

// Source-over: the source pixel drawn over the destination by the source's alpha.
inline uint32_t blendOver(uint32_t dst, uint32_t src) {
  uint32_t a = src >> 24;
  if (a == 255) return src;
  if (a == 0) return dst;
  uint32_t da = dst >> 24;
  auto mix = [a](uint32_t s, uint32_t d) { return (s * a + d * (255 - a) + 127) / 255; };
  uint32_t outA = a + (da * (255 - a) + 127) / 255;
  uint32_t r = mix((src >> 16) & 0xFF, (dst >> 16) & 0xFF);
  uint32_t g = mix((src >> 8) & 0xFF, (dst >> 8) & 0xFF);
  uint32_t b = mix(src & 0xFF, dst & 0xFF);
  return (outA << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace emu
