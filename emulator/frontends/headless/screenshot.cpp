/*
 * Turns a screen's packed pixels into RGBA bytes, encodes them as a PNG in memory and hands the
 * finished text to a PendingFile. Nothing is committed unless the encoding succeeded.
 */
#include "emulator/frontends/headless/screenshot.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "emulator/frontends/common/pending_file.h"

namespace emu::headless {
namespace {

void append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

}  // namespace

bool saveScreenshot(const Image& screen, const std::filesystem::path& file, std::string& error) {
  const size_t count = static_cast<size_t>(screen.width) * static_cast<size_t>(screen.height);
  // The pixel count must match the dimensions, or the loop below would read outside `pixels`.
  if (screen.width <= 0 || screen.height <= 0 || screen.pixels.size() != count) {
    error = "the screen has no pixels to save";
    return false;
  }
  std::vector<uint8_t> rgba(count * 4);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t argb = screen.pixels[i];
    // Shifts pick the channels, so the machine's byte order does not matter: 0xFF102030 becomes 10
    // 20 30 FF.
    rgba[i * 4 + 0] = static_cast<uint8_t>(argb >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(argb >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(argb);
    rgba[i * 4 + 3] = static_cast<uint8_t>(argb >> 24);
  }
  std::error_code ec;
  // `ec` keeps a failure from throwing; it is not read, and the check of `out` decides.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  frontends::PendingFile out(file);
  if (!out.valid()) {
    error = "cannot create '" + file.string() + "'";
    return false;
  }
  std::string png;
  if (!stbi_write_png_to_func(append, &png, screen.width, screen.height, 4, rgba.data(), screen.width * 4) ||
      !out.commit(png)) {
    error = "cannot write '" + file.string() + "'";
    return false;
  }
  return true;
}

}  // namespace emu::headless
