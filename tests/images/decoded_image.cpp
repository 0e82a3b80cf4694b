#include "decoded_image.h"

#include "emulator/services/gd_layout.h"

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
  const size_t w = record.width, h = record.height;
  if (record.unpackedSize != w * h * 4) return std::nullopt;
  // The record does not say how long its stream is; none is longer than its largest
  // layout stored without compression, with a block header per 65535 bytes.
  const size_t room = emu::gd::maxLayoutBytes(w, h);
  std::vector<uint8_t> bytes(room + 1);
  const int length = stbi_zlib_decode_buffer(reinterpret_cast<char*>(bytes.data()), int(bytes.size()),
                                             reinterpret_cast<const char*>(record.payload),
                                             int(room + room / 65535 * 5 + 11));
  if (length <= 0) return std::nullopt;
  bytes.resize(size_t(length));

  const size_t step = bytes[0];
  std::vector<uint32_t> palette;
  size_t at = 1;
  if (step == emu::gd::kPalette) {
    if (bytes.size() < 2) return std::nullopt;
    const size_t colours = bytes[1] + 1u;
    at = 2 + colours * 4;
    for (size_t i = 0; i < colours && 2 + i * 4 + 3 < bytes.size(); ++i) {
      const uint8_t* c = &bytes[2 + i * 4];
      palette.push_back(uint32_t{c[3]} << 24 | uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0]);
    }
  } else if (step != emu::gd::kOpaque && step != emu::gd::kAlpha) {
    return std::nullopt;
  }
  if (bytes.size() != at + h * (1 + w * step)) return std::nullopt;

  // Unfiltered byte by byte, as the layout describes it.
  std::vector<uint8_t> previous(w * step, 0), row(w * step);
  DecodedImage out{record.width, record.height, {}};
  for (size_t y = 0; y < h; ++y) {
    const uint8_t filter = bytes[at++];
    for (size_t i = 0; i < row.size(); ++i) {
      const uint8_t b = bytes[at++];
      if (filter == emu::gd::kNone) row[i] = b;
      else if (filter == emu::gd::kSub) row[i] = uint8_t(b + (i >= step ? row[i - step] : 0));
      else if (filter == emu::gd::kUp) row[i] = uint8_t(b + previous[i]);
      else return std::nullopt;
    }
    for (size_t x = 0; x < w; ++x) {
      const uint8_t* p = &row[x * step];
      if (step == emu::gd::kPalette) {
        if (p[0] >= palette.size()) return std::nullopt;
        out.pixels.push_back(palette[p[0]]);
      } else {
        const uint32_t alpha = step == emu::gd::kAlpha ? p[3] : 0xFF;
        out.pixels.push_back(alpha << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
      }
    }
    previous = row;
  }
  return out;
}
