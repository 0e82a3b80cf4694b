// What the zlib stream of a compression-2 payload inflates to: a picture's pixels in one
// of three layouts, each row behind a filter byte, so that the stream holds only what
// the picture needs and neighbouring rows and pixels compress against each other.
//
//   byte 0          the layout: 1 (palette), 3 (opaque) or 4 (with alpha), also the
//                   bytes a pixel takes in a row
//   palette only    byte 1: colours - 1, then each colour as blue, green, red, alpha
//   height rows     a filter byte, then width pixels: blue, green, red (opaque; alpha is
//                   0xFF), blue, green, red, alpha, or one palette index
//
// A filter turns each byte of a row into its difference from a byte seen before, modulo
// 256: None keeps it, Sub takes the same byte of the pixel on the left (0 at the row's
// start), Up the same byte of the pixel above (0 in the top row).
#pragma once

#include <cstddef>
#include <cstdint>

namespace emu::gd {

enum Layout : uint8_t { kPalette = 1, kOpaque = 3, kAlpha = 4 };
enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2 };

constexpr size_t kMaxColours = 256;

// The bytes a picture takes in `layout`, with `colours` palette entries.
constexpr size_t layoutBytes(Layout layout, size_t colours, size_t width, size_t height) {
  const size_t head = layout == kPalette ? 2 + colours * 4 : 1;
  return head + height * (1 + width * size_t(layout));
}
// The most any picture of that size takes.
constexpr size_t maxLayoutBytes(size_t width, size_t height) {
  const size_t alpha = layoutBytes(kAlpha, 0, width, height);
  const size_t palette = layoutBytes(kPalette, kMaxColours, width, height);
  return alpha > palette ? alpha : palette;
}

}  // namespace emu::gd
