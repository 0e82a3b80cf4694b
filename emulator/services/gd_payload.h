// The payload of compression method 2: a zlib stream (RFC 1950) that inflates to
// exactly the picture's pixels, each a 32-bit little-endian word 0xAARRGGBB, row by
// row from the top.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emulator/types/image.h"
#include "emulator/types/result.h"

namespace emu {

// The picture, or why the payload is not one of width x height pixels. Reads at most
// `limit` bytes from `payload`.
Expected<Image> inflatePayload(const uint8_t* payload, size_t limit, int width, int height);

}  // namespace emu
