#include "emulator/frontends/web/png_encoder.h"

#include <spng.h>

#include <memory>
#include <vector>

namespace emu::web {

std::string encodePng(const Image& screen) {
  const size_t count = size_t(screen.width) * size_t(screen.height);
  if (screen.width <= 0 || screen.height <= 0 || screen.pixels.size() != count) return {};
  std::vector<uint8_t> rgb(count * 3);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t argb = screen.pixels[i];
    rgb[i * 3 + 0] = uint8_t(argb >> 16);
    rgb[i * 3 + 1] = uint8_t(argb >> 8);
    rgb[i * 3 + 2] = uint8_t(argb);
  }
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return {};
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Level 1 with the "up" filter: rows of the board repeat the row above, so this keeps
  // most of what the slower settings gain at a fraction of their time.
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
  spng_ihdr ihdr{};
  ihdr.width = uint32_t(screen.width);
  ihdr.height = uint32_t(screen.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return {};
  if (spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) return {};
  size_t length = 0;
  int error = 0;
  std::unique_ptr<void, decltype(&free)> png(spng_get_png_buffer(ctx.get(), &length, &error), free);
  if (!png || error != 0) return {};
  return std::string(static_cast<const char*>(png.get()), length);
}

}  // namespace emu::web
