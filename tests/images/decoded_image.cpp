#include "decoded_image.h"

#include <cstdlib>
#include <memory>

// The PC receiver linked into every test program has a QOI decoder of its own; this
// one decodes independently of it, under names of its own.
#define qoi_decode images_test_qoi_decode
#define qoi_encode images_test_qoi_encode
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

DecodedImage DecodedImage::crop(int x, int y, int w, int h) const {
  DecodedImage out{w, h, {}};
  out.pixels.reserve(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.pixels.push_back(at(x + i, y + j));
  return out;
}

std::optional<DecodedImage> decode(const GdRecord& record) {
  // The record does not say how long its stream is; no QOI stream of this many
  // pixels is longer than this, and a well-formed stream is read only up to its last pixel.
  const int bound = static_cast<int>(record.unpackedSize / 4 * 5) + 14 + 8;
  qoi_desc desc{};
  std::unique_ptr<uint8_t, decltype(&std::free)> rgba(
      static_cast<uint8_t*>(qoi_decode(record.payload, bound, &desc, 4)), &std::free);
  if (!rgba || desc.width != record.width || desc.height != record.height || desc.channels != 4)
    return std::nullopt;
  DecodedImage out{record.width, record.height, {}};
  out.pixels.resize(static_cast<size_t>(record.width) * record.height);
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    const uint8_t* p = rgba.get() + i * 4;
    out.pixels[i] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  return out;
}
