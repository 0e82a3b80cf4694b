/*
 * Builds compressed GD image data for tests: plimbo::gd::layOut arranges the pixels, and stb's
 * deflater packs the result into a zlib stream.
 */
#include "tests/support/gd_payload.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "tools/png2gd/gd_layout_writer.h"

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
  // The deflater returns a malloc'd buffer that the caller owns, so the bytes are copied out
  // before it is freed.
  std::vector<uint8_t> out(stream, stream + length);
  std::free(stream);
  return out;
}

std::vector<uint8_t> gdPayload(const emu::Image& image, emu::gd::Layout layout, emu::gd::Filter filter) {
  // One entry per row, all the same filter.
  const std::vector<emu::gd::Filter> filters(size_t(image.height), filter);
  std::optional<std::vector<uint8_t>> bytes = plimbo::gd::layOut(image.pixels, image.width, layout, filters);
  // An empty result means the layout was refused.
  return bytes ? zlibStream(*bytes) : std::vector<uint8_t>{};
}

}  // namespace plimbo::test
