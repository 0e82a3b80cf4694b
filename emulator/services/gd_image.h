// Decoding of the image records TAP_Osd_PutGd draws: version 1, pixel format 1
// (0xAARRGGBB), compression 2 (a QOI stream).
#pragma once

#include "emulator/core/image.h"
#include "emulator/core/result.h"
#include "receiver/tap.h"

namespace emu {

// The record's picture, or why it cannot be drawn. Never reads past the loaded segment
// that holds the payload.
Expected<Image> decodeGd(const GdRecord* gd);

}  // namespace emu
