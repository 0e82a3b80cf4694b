#include "decoded_image.h"

// The PC receiver linked into every test program has an inflater of its own; this one
// decodes independently of it, private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

DecodedImage DecodedImage::crop(int x, int y, int w, int h) const {
  DecodedImage out{w, h, {}};
  out.pixels.reserve(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.pixels.push_back(at(x + i, y + j));
  return out;
}

std::optional<DecodedImage> decode(const GdRecord& record) {
  // The record does not say how long its stream is; none is longer than its pixels
  // stored without compression, with a block header per 65535 bytes.
  const size_t bytes = record.unpackedSize;
  const int bound = static_cast<int>(bytes + bytes / 65535 * 5 + 5 + 6);
  std::vector<uint8_t> inflated(bytes + 1);
  const int length = stbi_zlib_decode_buffer(reinterpret_cast<char*>(inflated.data()), int(inflated.size()),
                                             reinterpret_cast<const char*>(record.payload), bound);
  if (length < 0 || static_cast<size_t>(length) != bytes ||
      bytes != static_cast<size_t>(record.width) * record.height * 4)
    return std::nullopt;
  DecodedImage out{record.width, record.height, {}};
  out.pixels.resize(bytes / 4);
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    const uint8_t* p = inflated.data() + i * 4;
    out.pixels[i] = uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
  return out;
}
