/*
 * Turns a compressed payload into a picture. decode checks the size and the zlib header, inflates
 * into a buffer with room for the largest layout, reads the layout byte and demands exactly the
 * length that layout takes. Only then do directPixels or palettePixels undo the row filters, so
 * neither tests whether a row lies inside the buffer. The two public functions differ only in the
 * inflater they pass, and the native one is chosen at build time.
 */
#include "emulator/services/gd_payload.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/services/gd_layout.h"

#if PLIMBO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

// stb_image's inflater alone, private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_JPEG
#define STBI_NO_PNG
#define STBI_NO_BMP
#define STBI_NO_PSD
#define STBI_NO_TGA
#define STBI_NO_GIF
#define STBI_NO_HDR
#define STBI_NO_PIC
#define STBI_NO_PNM
#define STBI_SUPPORT_ZLIB
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace emu {

namespace {

// A larger picture is refused before any memory is set aside for it.
constexpr size_t kMaxPixelBytes = size_t{64} << 20;

// Reads two bytes, so the caller checks its limit first. 78 9C passes: method 8, window 7,
// dictionary bit clear, and 0x789C = 30876 = 31 x 996. A preset dictionary is refused because
// neither inflater is given one.
bool zlibHeader(const uint8_t* p) {
  const unsigned method = p[0] & 0x0F, window = p[0] >> 4;
  const bool presetDictionary = (p[1] & 0x20) != 0;
  return method == 8 && window <= 7 && !presetDictionary && (unsigned(p[0]) << 8 | p[1]) % 31 == 0;
}

std::string tooLong(size_t room) { return "the payload inflates to more than " + std::to_string(room) + " bytes"; }

// Inflates the stream at `in` (at most `readable` bytes) into `out`: how many bytes it
// gave, or why it could not.
using Inflater = Expected<size_t> (*)(const uint8_t* in, size_t readable, uint8_t* out, size_t room);

Expected<size_t> inflateWithStb(const uint8_t* in, size_t readable, uint8_t* out, size_t room) {
  // A block of the reserved type fails without a reason: clear the last one first.
  stbi__g_failure_reason = nullptr;
  // The room fits an int: for a picture at least one pixel wide, 64 MiB of pixels take at most 80
  // MiB and one byte, reached at width 1 with alpha.
  const int inflated = stbi_zlib_decode_buffer(reinterpret_cast<char*>(out), int(room),
                                               reinterpret_cast<const char*>(in), int(std::min(readable, size_t(INT_MAX))));
  if (inflated >= 0) return size_t(inflated);
  const char* why = stbi_failure_reason();
  if (why && std::strcmp(why, "output buffer limit") == 0) return Error{tooLong(room)};
  return Error{std::string("the zlib stream is damaged: ") + (why ? why : "a bad block")};
}

#if PLIMBO_HAVE_LIBDEFLATE
struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
};

Expected<size_t> inflateWithLibdeflate(const uint8_t* in, size_t readable, uint8_t* out, size_t room) {
  // One for each thread, made at its first call and then reused, since a decompressor must not
  // serve two threads at once. If that allocation fails the thread keeps the null, and its later
  // calls end at the test below too.
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return Error{"no memory for the inflater"};
  size_t used = 0, inflated = 0;
  // Passing a place for the inflated size makes an output shorter than the room a success; with a
  // null there libdeflate would report it as an error. The room is that of the largest layout, so
  // shorter output is normal.
  switch (libdeflate_zlib_decompress_ex(decompressor.get(), in, readable, out, room, &used, &inflated)) {
    case LIBDEFLATE_SUCCESS: return inflated;
    case LIBDEFLATE_INSUFFICIENT_SPACE: return Error{tooLong(room)};
    default: return Error{"the zlib stream is damaged: a bad block or check sum"};
  }
}
constexpr Inflater kNativeInflater = inflateWithLibdeflate;
#else
constexpr Inflater kNativeInflater = inflateWithStb;
#endif

uint32_t littleEndian(const uint8_t* p, gd::Layout layout) {
  const uint32_t rgb = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  // The fourth byte is read only with alpha: in an opaque row it belongs to the next pixel, and
  // after the last pixel it lies past the inflated bytes.
  return layout == gd::kAlpha ? rgb | uint32_t(p[3]) << 24 : rgb;
}

// The four bytes of `a` and `b` added one by one, modulo 256 each.
uint32_t addBytes(uint32_t a, uint32_t b) {
  // The low seven bits of each byte are summed, where no carry can leave the byte, and the top
  // bits are added by exclusive or. For 0xFF + 0x01, 0x7F + 0x01 gives 0x80, which the top bit of
  // 0xFF ^ 0x01 turns into 0x00; the next byte is untouched.
  return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}

std::string badFilter(int y, uint8_t filter) {
  return "row " + std::to_string(y) + " has filter " + std::to_string(filter) + ", not 0, 1 or 2";
}

// Rows of 3- or 4-byte pixels, unfiltered straight into the picture's words.
Expected<Image> directPixels(const uint8_t* rows, gd::Layout layout, int width, int height) {
  // An opaque layout holds no alpha: its differences leave the top byte 0, so a pixel
  // that starts from 0xFF000000 keeps that alpha.
  const uint32_t fill = layout == gd::kOpaque ? 0xFF000000u : 0;
  const size_t step = layout;
  Image image(width, height);
  for (int y = 0; y < height; ++y, rows += 1 + size_t(width) * step) {
    const uint8_t* in = rows + 1;
    uint32_t* out = &image.at(0, y);
    // The row above is taken from the picture, where it is already unfiltered. This counts on rows
    // lying exactly width words apart.
    const uint32_t* above = y ? out - width : nullptr;
    switch (rows[0]) {
      case gd::kNone:
        for (int x = 0; x < width; ++x) out[x] = littleEndian(in + size_t(x) * step, layout) | fill;
        break;
      case gd::kSub: {
        uint32_t left = fill;
        // Blue bytes 10, 5, 251 become 10, 15, 10, the last being 266 modulo 256.
        for (int x = 0; x < width; ++x) out[x] = left = addBytes(littleEndian(in + size_t(x) * step, layout), left);
        break;
      }
      case gd::kUp:
        if (!above) {
          for (int x = 0; x < width; ++x) out[x] = littleEndian(in + size_t(x) * step, layout) | fill;
        } else {
          for (int x = 0; x < width; ++x) out[x] = addBytes(littleEndian(in + size_t(x) * step, layout), above[x]);
        }
        break;
      default: return Error{badFilter(y, rows[0])};
    }
  }
  return image;
}

// Rows of palette indices, unfiltered where they lie, then looked up.
Expected<Image> palettePixels(const uint8_t* colourBytes, size_t colours, uint8_t* rows, int width, int height) {
  std::array<uint32_t, gd::kMaxColours> palette{};
  for (size_t i = 0; i < colours; ++i) palette[i] = littleEndian(colourBytes + i * 4, gd::kAlpha);
  Image image(width, height);
  // Points at the previous row's indices, unfiltered in the buffer itself: Up adds indices, and
  // the picture holds only colours.
  const uint8_t* above = nullptr;
  for (int y = 0; y < height; ++y, rows += 1 + size_t(width)) {
    uint8_t* row = rows + 1;
    switch (rows[0]) {
      case gd::kNone: break;
      case gd::kSub:
        // Starts at 1 because the first pixel's left neighbour counts as 0, which leaves it as it
        // is.
        for (int x = 1; x < width; ++x) row[x] = uint8_t(row[x] + row[x - 1]);
        break;
      case gd::kUp:
        if (above)
          for (int x = 0; x < width; ++x) row[x] = uint8_t(row[x] + above[x]);
        break;
      default: return Error{badFilter(y, rows[0])};
    }
    // One test for the row spares the lookup below a test for each pixel. Without it, index 200 in
    // a palette of 16 would quietly give a zero word from the unused part of the array.
    const uint8_t highest = *std::max_element(row, row + width);
    if (highest >= colours) {
      return Error{"row " + std::to_string(y) + " uses colour " + std::to_string(highest) + " of a palette of " +
                   std::to_string(colours)};
    }
    uint32_t* out = &image.at(0, y);
    for (int x = 0; x < width; ++x) out[x] = palette[row[x]];
    above = row;
  }
  return image;
}

Expected<Image> decode(const uint8_t* payload, size_t limit, int width, int height, Inflater inflate) {
  if (size_t(width) * size_t(height) * 4 > kMaxPixelBytes) return Error{"a picture of more than 64 MiB"};
  if (limit < 2) return Error{"the payload runs past the memory that holds it"};
  if (!zlibHeader(payload)) return Error{"the payload is not a zlib stream"};

  const size_t room = gd::maxLayoutBytes(size_t(width), size_t(height));
  // No stream of `room` bytes is longer than they are stored, a block header each
  // 65535 bytes: reading stops there even when the memory that holds it has no known end.
  const size_t longest = room + room / 65535 * 5 + 5 + 6;
  // The last bound keeps payload + readable from wrapping round the address space. For 100 x 10
  // pixels, room is 1 + 10 x 401 = 4011 and longest is 4022.
  const size_t readable = std::min({limit, longest, size_t(UINTPTR_MAX - reinterpret_cast<uintptr_t>(payload))});
  // Not zeroed: only the first *inflated bytes hold anything, and the length test below makes sure
  // they cover all that the pixel functions read.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[room]);
  Expected<size_t> inflated = inflate(payload, readable, bytes.get(), room);
  if (!inflated) return Error{inflated.error()};
  if (*inflated == 0) return Error{"the payload inflates to nothing"};

  const auto layout = gd::Layout(bytes[0]);
  if (layout != gd::kPalette && layout != gd::kOpaque && layout != gd::kAlpha) {
    return Error{"the payload's layout is " + std::to_string(bytes[0]) + ", not 1, 3 or 4"};
  }
  // The byte holds the count less one: 15 means 16 colours, and 4 x 2 pixels must then inflate to
  // 2 + 64 + 2 x 5 = 76 bytes. A stream of one byte has not filled bytes[1], so it is left unread
  // and the length test refuses the payload.
  const size_t colours = layout == gd::kPalette ? (*inflated > 1 ? bytes[1] + size_t{1} : 0) : 0;
  const size_t expected = gd::layoutBytes(layout, colours, size_t(width), size_t(height));
  if (*inflated != expected) {
    return Error{"the payload inflates to " + std::to_string(*inflated) + " of " + std::to_string(expected) + " bytes"};
  }
  if (layout != gd::kPalette) return directPixels(bytes.get() + 1, layout, width, height);
  return palettePixels(bytes.get() + 2, colours, bytes.get() + 2 + colours * 4, width, height);
}

}  // namespace

Expected<Image> inflatePayload(const uint8_t* payload, size_t limit, int width, int height) {
  return decode(payload, limit, width, height, kNativeInflater);
}

Expected<Image> inflatePayloadPortably(const uint8_t* payload, size_t limit, int width, int height) {
  return decode(payload, limit, width, height, inflateWithStb);
}

}  // namespace emu
