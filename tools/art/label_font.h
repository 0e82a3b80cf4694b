// A 5x7 bitmap font for the labels of the contact sheet.
#pragma once

#include <string_view>

#include "picture.h"

namespace art {

constexpr int kGlyphWidth = 5, kGlyphHeight = 7, kGlyphAdvance = 6;

// Whether the glyph of `c` has its dot at (col, row); false outside the glyph.
bool glyphPixel(char c, int col, int row);
// Width in pixels of `text` drawn at `scale`.
int labelWidth(std::string_view text, int scale);
// Draws `text` with its top left at (x, y); characters without a glyph are left blank.
void drawLabel(Picture& canvas, int x, int y, std::string_view text, int scale, Rgba8 colour);

}  // namespace art
