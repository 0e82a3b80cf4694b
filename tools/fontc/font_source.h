// The font's source text: dot grids per glyph, accents drawn once, composed glyphs.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fontc {

// A glyph as a grid of dots: kGridRows rows of '#' (dot) and '.' (none), all of one length.
struct GlyphSource {
  int byte = 0;
  int width = 0;  // in pixels, as declared
  std::vector<std::string> rows;
};

// A dot's disc: its radius, and how far its centre lies right of and below the middle of
// the dot's centre pixel. A disc off the pixel grid spreads its rim over several coverage
// levels, where a centred one gives every rim pixel one of two.
struct DotShape {
  double radius = 0;  // in pixels
  double offset = 0;  // in pixels, both across and down
};

struct FontSource {
  DotShape dot;
  std::vector<GlyphSource> glyphs;  // every glyph the source declares, composed ones resolved
};

struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the whole source; throws SourceError naming the line at the first fault.
FontSource parseFontSource(std::istream& in, const std::string& name);

}  // namespace fontc
