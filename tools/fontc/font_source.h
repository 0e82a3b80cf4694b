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

struct FontSource {
  double dotRadius = 0;  // in pixels
  std::vector<GlyphSource> glyphs;  // every glyph the source declares, composed ones resolved
};

struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the whole source; throws SourceError naming the line at the first fault.
FontSource parseFontSource(std::istream& in, const std::string& name);

}  // namespace fontc
