// Encodes a composed screen as a PNG file for the page and the automation API.
#pragma once

#include <cstdint>
#include <string>

#include "emulator/types/image.h"

namespace emu::web {

// The screen (0xAARRGGBB, opaque: it is composed over the video plane) as an 8-bit RGB
// PNG. Tuned for speed: the page wants a frame within milliseconds of its sync, and the
// board's flat colours compress well even at the fastest setting. Empty on failure.
std::string encodePng(const Image& screen);

}  // namespace emu::web
