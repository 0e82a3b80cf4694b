// An image record's payload decoded the way the receiver decodes it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "receiver/tap.h"

struct DecodedImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, row by row

  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // The w x h box at (x, y).
  DecodedImage crop(int x, int y, int w, int h) const;
  bool operator==(const DecodedImage&) const = default;
};

// Nothing when the payload does not inflate to exactly the record's pixels in one of
// the layouts of gd_layout.h.
std::optional<DecodedImage> decode(const GdRecord& record);
