/*
 * Packs 32-bit pixels into bytes and deflates them with stb_image_write, handing back a vector
 * that owns the finished stream.
 */
#include "tests/support/gd_payload.h"

#include <cstdlib>
#include <cstring>

// stb_image_write's deflater, private to this file.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace plimbo::test {

std::vector<uint8_t> zlibStream(const std::vector<uint8_t>& bytes) {
  int length = 0;
  unsigned char* stream =
      stbi_zlib_compress(const_cast<unsigned char*>(bytes.data()), int(bytes.size()), &length, 8);
  std::vector<uint8_t> out(stream, stream + length);
  // The deflater's buffer comes from malloc by default, so free releases it once the vector holds
  // its copy.
  std::free(stream);
  return out;
}

std::vector<uint8_t> gdPayload(const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> bytes;
  bytes.reserve(pixels.size() * 4);
  // Shifting fixes the byte order on any host: 0xFF102030 becomes 30 20 10 FF.
  for (uint32_t p : pixels) bytes.insert(bytes.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
  return zlibStream(bytes);
}

}  // namespace plimbo::test
