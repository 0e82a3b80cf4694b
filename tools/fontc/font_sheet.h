// The font specimen for the docs: every glyph enlarged with its byte value, and the
// game's texts at true size in the game's colours.
#pragma once

#include <string>

#include "dot_raster.h"

namespace fontc {

// Writes a PNG; returns false when the file cannot be written.
bool writeSpecimen(const CompiledFont& font, const std::string& path);

}  // namespace fontc
