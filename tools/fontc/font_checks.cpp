/*
 * Checks a compiled font against the fixed layout and gathers a message for what breaks it; an
 * empty list means the font passed. checkFont takes the glyphs in order, testing sizes, offsets,
 * coverage levels and the rows that hold ink, then tests the bitmap as a whole. A wrong glyph
 * count or a glyph that runs past the bitmap ends the checks at once, the latter because the pixel
 * tests read the bitmap by the glyph's offset.
 */
#include "font_checks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "font_layout.h"

namespace fontc {
namespace {

// In bytes, one per pixel. Byte 255's known offset, 90180, lies 510 bytes before this end.
constexpr uint32_t kBitmapSize = 90690;

// Offsets the string drawing's callers have measured against.
struct KnownOffset {
  int byte;
  uint32_t offset;
};
// A changed width moves every glyph stored after it, so these spot values reveal a shift that a
// font consistent in itself would hide.
constexpr KnownOffset kKnownOffsets[] = {{32, 0},     {46, 5400},  {65, 13650}, {126, 43740},
                                         {160, 44250}, {169, 47880}, {184, 54480}, {255, 90180}};

constexpr int kBlank[] = {32, 160, 184};

// The shares of empty and of solid pixels the string drawing is tuned for, and how far
// the font may stray from them, all in per cent of the bitmap's pixels.
constexpr double kEmptyShare = 78, kSolidShare = 7.5, kShareTolerance = 2;

bool isBlank(int byte) { return std::find(std::begin(kBlank), std::end(kBlank), byte) != std::end(kBlank); }
bool descends(int byte) { return std::string_view("gjpqy").find(char(byte)) != std::string_view::npos; }
// The gaps between the ranges are deliberate to the check: 198, 199, 208, 215 and 216 are not held
// to the accent rule.
bool isAccentedCapital(int byte) {
  return (byte >= 192 && byte <= 197) || (byte >= 200 && byte <= 207) ||
         (byte >= 209 && byte <= 214) || (byte >= 217 && byte <= 221);
}
// Cell rows no dot reaches: the gaps between dot rows.
bool isGapRow(int row) {
  // A dot row takes its centre row and one row on either side, so a centre at 8 would claim rows 7
  // to 9.
  for (int centre : kRowCentre)
    if (row >= centre - 1 && row <= centre + 1) return false;
  return true;
}

// Answers questions about the inked rows of one glyph straight from the bitmap. It keeps
// references, so the font must outlive it, and it checks no bounds: checkFont builds one only
// after testing that the glyph ends within the bitmap.
class GlyphView {
 public:
  GlyphView(const CompiledFont& font, const CompiledGlyph& g) : font_(font), g_(g) {}
  bool rowInked(int row) const {
    for (uint32_t j = 0; j < g_.width; ++j)
      if (font_.bitmap[g_.offset + row * g_.width + j] != 0) return true;
    return false;
  }
  // Gives -1 for a glyph without ink, which checkFont uses as its test for blankness.
  int topRow() const {
    for (int r = 0; r < int(g_.height); ++r)
      if (rowInked(r)) return r;
    return -1;
  }
  int bottomRow() const {
    for (int r = int(g_.height) - 1; r >= 0; --r)
      if (rowInked(r)) return r;
    return -1;
  }
  // Both rows are inclusive and must lie within the glyph's cell.
  bool inkedBetween(int first, int last) const {
    for (int r = first; r <= last; ++r)
      if (rowInked(r)) return true;
    return false;
  }

 private:
  const CompiledFont& font_;
  const CompiledGlyph& g_;
};

}  // namespace

std::vector<std::string> checkFont(const CompiledFont& font) {
  std::vector<std::string> errors;
  if (font.glyphs.size() != size_t(kGlyphCount)) return {"the font has " + std::to_string(font.glyphs.size()) + " glyphs"};
  if (font.bitmap.size() != kBitmapSize)
    errors.push_back("the bitmap holds " + std::to_string(font.bitmap.size()) + " bytes, not " +
                     std::to_string(kBitmapSize));
  const auto& levels = coverageLevels();
  uint32_t expectedOffset = 0;
  for (const CompiledGlyph& g : font.glyphs) {
    const std::string name = "glyph " + std::to_string(g.byte) + ": ";
    if (int(g.width) != expectedWidth(g.byte))
      errors.push_back(name + "width " + std::to_string(g.width) + ", expected " +
                       std::to_string(expectedWidth(g.byte)));
    if (g.height != kCellHeight) errors.push_back(name + "height " + std::to_string(g.height));
    if (g.offset != expectedOffset) errors.push_back(name + "does not follow the glyph before it");
    // Continues from the offset the glyph states, not the one expected, so a single misplaced
    // glyph does not bring a message for every glyph after it.
    expectedOffset = g.offset + g.width * g.height;
    if (expectedOffset > font.bitmap.size()) {
      errors.push_back(name + "runs past the bitmap");
      return errors;
    }
    for (const KnownOffset& k : kKnownOffsets)
      if (k.byte == g.byte && k.offset != g.offset)
        errors.push_back(name + "offset " + std::to_string(g.offset) + ", expected " + std::to_string(k.offset));

    for (uint32_t i = 0; i < g.width * g.height; ++i)
      if (std::find(levels.begin(), levels.end(), font.bitmap[g.offset + i]) == levels.end()) {
        errors.push_back(name + "coverage " + std::to_string(font.bitmap[g.offset + i]) + " is not a level");
        // One message per glyph is enough; the scan stops at its first bad pixel.
        break;
      }

    const GlyphView view(font, g);
    // Catches both directions: ink in a glyph that must be blank, and none in a glyph that must be
    // drawn.
    if (isBlank(g.byte) != (view.topRow() < 0))
      errors.push_back(name + (isBlank(g.byte) ? "must be blank" : "has no dots"));
    for (int r = 0; r < int(g.height); ++r)
      if (isGapRow(r) && view.rowInked(r)) {
        errors.push_back(name + "ink in row " + std::to_string(r) + ", between dot rows");
        break;
      }
    // In the default C locale these calls accept only ASCII characters, so accented capitals are
    // left to their own check below.
    const bool capitalOrDigit = std::isupper(g.byte) || std::isdigit(g.byte);
    if (capitalOrDigit && (view.topRow() != 7 || view.bottomRow() != 25))
      errors.push_back(name + "does not span rows 7 to 25");
    // The top may start anywhere from row 7 down, as small letters differ in height, but the
    // bottom must be exact: row 29 for letters with a descender, row 25 for the others.
    if (std::islower(g.byte) && (view.topRow() < 7 || view.bottomRow() != (descends(g.byte) ? 29 : 25)))
      errors.push_back(name + "leaves the letter rows");
    if (isAccentedCapital(g.byte) &&
        (!view.inkedBetween(0, 6) || !view.inkedBetween(7, 25) || view.inkedBetween(26, 29)))
      errors.push_back(name + "needs its accent in rows 0 to 6 over a letter in rows 7 to 25");
  }
  for (uint8_t level : levels)
    if (std::find(font.bitmap.begin(), font.bitmap.end(), level) == font.bitmap.end())
      errors.push_back("coverage level " + std::to_string(level) + " never occurs");
  const CoverageShares shares = coverageShares(font);
  // Shares arrive as fractions and the limits are in per cent, hence the factor of 100. An empty
  // share of 0.765 is 1.5 points from 78 and passes; 0.755 is 2.5 points away and is reported.
  const auto checkShare = [&](double share, double expected, const char* what) {
    if (std::abs(share * 100 - expected) <= kShareTolerance) return;
    char text[96];
    std::snprintf(text, sizeof text, "%s in %.1f %% of pixels, not within %g points of %g %%", what,
                  share * 100, kShareTolerance, expected);
    errors.push_back(text);
  };
  checkShare(shares.zero, kEmptyShare, "coverage 0");
  checkShare(shares.full, kSolidShare, "coverage 255");
  return errors;
}

CoverageShares coverageShares(const CompiledFont& font) {
  // Without this an empty bitmap would divide zero by zero and give shares that are not numbers.
  if (font.bitmap.empty()) return {};
  const double n = double(font.bitmap.size());
  return {double(std::count(font.bitmap.begin(), font.bitmap.end(), 0)) / n,
          double(std::count(font.bitmap.begin(), font.bitmap.end(), 255)) / n};
}

}  // namespace fontc
