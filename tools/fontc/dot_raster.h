// Turns dot grids into coverage bytes: each dot an anti-aliased disc.
#pragma once

#include <cstdint>
#include <vector>

#include "font_source.h"

namespace fontc {

struct CompiledGlyph {
  int byte = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t offset = 0;  // into CompiledFont::bitmap
};

struct CompiledFont {
  std::vector<CompiledGlyph> glyphs;  // in glyph-index order
  std::vector<uint8_t> bitmap;        // the glyphs back to back, rows top first
};

// One coverage byte per pixel of a width x kCellHeight cell, row by row. A pixel's
// coverage is the share of its supersamples inside a dot: under a tenth gives 0, any
// other share the nearest of the fifteen nonzero coverage levels.
std::vector<uint8_t> rasterGlyph(const GlyphSource& glyph, const DotShape& dot);

// Every glyph of the source in glyph-index order. The source must declare each drawable
// byte exactly once; otherwise throws SourceError.
CompiledFont compileFont(const FontSource& source);

}  // namespace fontc
