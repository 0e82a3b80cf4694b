// The payload of compression method 2: a zlib stream (RFC 1950) that inflates to exactly
// the picture in one of the layouts of gd_layout.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emulator/types/image.h"
#include "emulator/types/result.h"

namespace emu {

// The picture, or why the payload is not one of width x height pixels. Reads at most
// `limit` bytes from `payload`. The PC build inflates with libdeflate, the receiver
// build with a portable inflater of its own.
Expected<Image> inflatePayload(const uint8_t* payload, size_t limit, int width, int height);
// The same with the portable inflater, which every build has.
Expected<Image> inflatePayloadPortably(const uint8_t* payload, size_t limit, int width, int height);

}  // namespace emu
