// What the compiled font must satisfy before the plug-in may carry it.
#pragma once

#include <string>
#include <vector>

#include "dot_raster.h"

namespace fontc {

// One message per broken rule; empty when the font is sound.
std::vector<std::string> checkFont(const CompiledFont& font);

struct CoverageShares {
  double zero = 0;  // of all pixels, 0 to 1
  double full = 0;
};
CoverageShares coverageShares(const CompiledFont& font);

}  // namespace fontc
