#include "emulator/services/gd_payload.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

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

bool zlibHeader(const uint8_t* p) {
  const unsigned method = p[0] & 0x0F, window = p[0] >> 4;
  const bool presetDictionary = (p[1] & 0x20) != 0;
  return method == 8 && window <= 7 && !presetDictionary && (unsigned(p[0]) << 8 | p[1]) % 31 == 0;
}

}  // namespace

Expected<Image> inflatePayload(const uint8_t* payload, size_t limit, int width, int height) {
  const size_t bytes = size_t(width) * size_t(height) * 4;
  if (bytes > kMaxPixelBytes) return Error{"a picture of more than 64 MiB"};
  if (limit < 2) return Error{"the payload runs past the memory that holds it"};
  if (!zlibHeader(payload)) return Error{"the payload is not a zlib stream"};

  // One spare word, so that a stream that inflates to more than the picture shows.
  std::vector<uint32_t> words(bytes / 4 + 1);
  const uintptr_t room = UINTPTR_MAX - reinterpret_cast<uintptr_t>(payload);
  const int readable = int(std::min({limit, size_t(INT_MAX), size_t(room)}));
  // A block of the reserved type fails without a reason: clear the last one first.
  stbi__g_failure_reason = nullptr;
  const int inflated = stbi_zlib_decode_buffer(reinterpret_cast<char*>(words.data()), int(bytes + 4),
                                               reinterpret_cast<const char*>(payload), readable);
  const char* why = inflated < 0 ? stbi_failure_reason() : nullptr;
  if ((inflated >= 0 && size_t(inflated) > bytes) || (why && std::strcmp(why, "output buffer limit") == 0)) {
    return Error{"the payload inflates to more than " + std::to_string(bytes) + " bytes"};
  }
  if (inflated < 0) return Error{std::string("the zlib stream is damaged: ") + (why ? why : "a bad block")};
  if (size_t(inflated) != bytes) {
    return Error{"the payload inflates to " + std::to_string(inflated) + " of " + std::to_string(bytes) + " bytes"};
  }
  words.pop_back();
  if constexpr (std::endian::native == std::endian::big) {
    for (uint32_t& w : words) w = __builtin_bswap32(w);
  }
  Image image;
  image.width = width;
  image.height = height;
  image.pixels = std::move(words);
  return image;
}

}  // namespace emu
