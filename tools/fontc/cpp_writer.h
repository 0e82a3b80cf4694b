// Writes the compiled font as the C++ source the plug-in is built from.
#pragma once

#include <ostream>
#include <string>

#include "dot_raster.h"

namespace fontc {

// Defines <name>_Bitmap and the FontData record <name>_FontData, both constant, with C linkage.
void writeFontSource(std::ostream& out, const CompiledFont& font, const std::string& name,
                     const std::string& sourceName);

}  // namespace fontc
