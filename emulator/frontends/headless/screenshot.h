// Saves a composed screen as a PNG file.
#pragma once

#include <filesystem>
#include <string>

#include "emulator/types/image.h"

namespace emu::headless {

// Writes `screen` (0xAARRGGBB pixels) to `file` as 8-bit RGBA, making missing parent
// folders. Returns false and a reason in `error` when the file cannot be written.
bool saveScreenshot(const Image& screen, const std::filesystem::path& file, std::string& error);

}  // namespace emu::headless
