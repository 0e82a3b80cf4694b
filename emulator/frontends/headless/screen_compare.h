// A screenshot against its baseline, pixel for pixel, with a picture of the difference.
#pragma once

#include <filesystem>
#include <string>

#include "emulator/types/result.h"

namespace emu::headless {

// Compares two PNG files in all four channels. Equal: an empty text, nothing written.
// Different: one line with the count of differing pixels and the box around them, and
// `difference` written (the baseline dimmed to grey, each differing pixel bright magenta).
// A file that cannot be read, two pictures of different sizes, or a difference picture
// that cannot be written: the reason.
Expected<std::string> compareScreens(const std::filesystem::path& baseline, const std::filesystem::path& shot,
                                     const std::filesystem::path& difference);

}  // namespace emu::headless
