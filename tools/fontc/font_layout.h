// The cell of Display_Dots_20 and the metrics the receiver-side code relies on.
#pragma once

#include <array>
#include <cstdint>

namespace fontc {

constexpr int kCellHeight = 30;
constexpr int kDotPitch = 4;
constexpr int kGlyphCount = 191;

// Dot rows of the source grid, top to bottom, by the cell row of their centre:
// two accent rows, five letter rows, one descender row.
constexpr int kGridRows = 8;
constexpr std::array<int, kGridRows> kRowCentre = {1, 4, 8, 12, 16, 20, 24, 28};
constexpr int kFirstLetterRow = 2;  // grid row of the top letter row
constexpr int kBaselineRow = 6;     // grid row of the bottom letter row

bool isDrawable(int byte);
int glyphIndex(int byte);  // of a drawable byte
int byteOfIndex(int index);
// The width the string drawing and its callers expect of the glyph of a drawable byte.
int expectedWidth(int byte);
// The sixteen coverage values a glyph pixel may take, ascending.
const std::array<uint8_t, 16>& coverageLevels();

}  // namespace fontc
