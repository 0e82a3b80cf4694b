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

// A dot's disc and where a glyph's dot columns lie: `pitch` apart, centred in the advance,
// then moved sideways by the glyph's own share of `shift`. With a pitch that is not a whole
// number of pixels, and every glyph at its own place, the dots fall at varied places
// between pixel centres, as those of a face drawn from outlines do, and each place gives
// the rim its own coverage levels.
struct DotShape {
  double radius = 0;  // in pixels
  double pitch = 4;   // in pixels, from one dot column's centre to the next
  double shift = 0;   // in pixels, the most a glyph's dots lie off the middle of its advance
};

// Where the dots of a glyph lie, in pixels from its cell's top left corner; pixel (x, y)
// spans x to x + 1 and y to y + 1.
struct DotCentre {
  double x = 0, y = 0;
};
std::vector<DotCentre> dotCentres(const GlyphSource& glyph, const DotShape& dot);

// How far the dots of a drawn byte's glyph lie right of the middle of its advance, between
// -dot.shift and +dot.shift: each glyph at a place of its own.
double glyphShift(int byte, const DotShape& dot);

struct FontSource {
  DotShape dot;
  std::vector<GlyphSource> glyphs;  // every glyph the source declares, composed ones resolved
};

struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the whole source; throws SourceError naming the line at the first fault, among
// them two dots of a glyph that touch.
FontSource parseFontSource(std::istream& in, const std::string& name);

}  // namespace fontc
