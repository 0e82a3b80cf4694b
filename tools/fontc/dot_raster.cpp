/*
 * Compiles a font source into one bitmap plus a record for each glyph. compileFont sorts the
 * glyphs into index order and appends the pixels rasterGlyph draws for each. rasterGlyph counts
 * the sample points that fall inside each dot's disc, and quantise turns that share into one of
 * the permitted coverage levels.
 */
#include "dot_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "font_layout.h"

namespace fontc {
namespace {

constexpr int kSamples = 16;  // per pixel side

// A pixel a dot touches by less than this share stays empty, so that the gap between two
// neighbouring dots stays dark; any other takes the nonzero level nearest its coverage.
constexpr double kFaintest = 0.1;

// Skips the zero level in the search, so a pixel at or above the threshold never drops back to
// empty. On a tie the level found first stays, since the comparison is strict.
uint8_t quantise(double coverage) {
  if (coverage < kFaintest) return 0;
  const double value = std::min(1.0, coverage) * 255.0;
  const auto& levels = coverageLevels();
  uint8_t best = levels[1];
  for (uint8_t level : levels)
    if (level != 0 && std::abs(level - value) < std::abs(best - value)) best = level;
  return best;
}

}  // namespace

std::vector<uint8_t> rasterGlyph(const GlyphSource& glyph, const DotShape& dot) {
  const int width = glyph.width;
  std::vector<int> hits(static_cast<size_t>(width) * kCellHeight, 0);
  const double r2 = dot.radius * dot.radius;
  for (const DotCentre& c : dotCentres(glyph, dot)) {
    // Limits the work to pixels the disc can touch, clipped to the cell: a centre at 5.0 with
    // radius 1.4 gives columns 3 to 6.
    const int left = std::max(0, static_cast<int>(std::floor(c.x - dot.radius)));
    const int right = std::min(width - 1, static_cast<int>(std::floor(c.x + dot.radius)));
    const int top = std::max(0, static_cast<int>(std::floor(c.y - dot.radius)));
    const int bottom = std::min(kCellHeight - 1, static_cast<int>(std::floor(c.y + dot.radius)));
    for (int py = top; py <= bottom; ++py) {
      for (int px = left; px <= right; ++px) {
        int inside = 0;
        for (int sy = 0; sy < kSamples; ++sy) {
          // Samples sit in the middle of their sub-squares, from 1/32 to 31/32 of the pixel, so
          // they are spread evenly about its centre.
          const double dy = py + (sy + 0.5) / kSamples - c.y;
          for (int sx = 0; sx < kSamples; ++sx) {
            const double dx = px + (sx + 0.5) / kSamples - c.x;
            if (dx * dx + dy * dy < r2) ++inside;
          }
        }
        // Added, not assigned, because neighbouring dots can share a pixel. Samples inside two
        // dots count twice, and quantise caps the sum at full coverage.
        hits[static_cast<size_t>(py) * width + px] += inside;
      }
    }
  }
  std::vector<uint8_t> coverage(hits.size());
  for (size_t i = 0; i < hits.size(); ++i) coverage[i] = quantise(hits[i] / double(kSamples * kSamples));
  return coverage;
}

CompiledFont compileFont(const FontSource& source) {
  std::vector<const GlyphSource*> byIndex(kGlyphCount, nullptr);
  for (const GlyphSource& g : source.glyphs) byIndex[glyphIndex(g.byte)] = &g;
  CompiledFont font;
  for (int index = 0; index < kGlyphCount; ++index) {
    const GlyphSource* g = byIndex[index];
    if (g == nullptr) throw SourceError("byte " + std::to_string(byteOfIndex(index)) + " is not drawn");
    const std::vector<uint8_t> pixels = rasterGlyph(*g, source.dot);
    // The bitmap's size is this glyph's offset only until its pixels are appended, so the record
    // has to come first.
    font.glyphs.push_back({g->byte, static_cast<uint32_t>(g->width), kCellHeight,
                           static_cast<uint32_t>(font.bitmap.size())});
    font.bitmap.insert(font.bitmap.end(), pixels.begin(), pixels.end());
  }
  return font;
}

}  // namespace fontc
