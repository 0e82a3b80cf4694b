#include "dot_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "font_layout.h"

namespace fontc {
namespace {

constexpr int kSamples = 16;  // per pixel side

uint8_t quantise(double coverage) {
  const double value = coverage * 255.0;
  uint8_t best = 0;
  for (uint8_t level : coverageLevels())
    if (std::abs(level - value) < std::abs(best - value)) best = level;
  return best;
}

}  // namespace

std::vector<uint8_t> rasterGlyph(const GlyphSource& glyph, const DotShape& dot) {
  const int width = glyph.width;
  std::vector<int> hits(static_cast<size_t>(width) * kCellHeight, 0);
  const int columns = static_cast<int>(glyph.rows.front().size());
  // Dot columns are centred in the advance; any odd pixel goes to the right.
  const int left = (width - (columns * kDotPitch - 1)) / 2;
  const int reach = static_cast<int>(std::ceil(dot.radius + dot.offset)) + 1;
  const double r2 = dot.radius * dot.radius;
  for (int row = 0; row < kGridRows; ++row) {
    for (int col = 0; col < columns; ++col) {
      if (glyph.rows[row][col] != '#') continue;
      const int cx = left + col * kDotPitch + 1;  // the pixel at the dot's centre
      const int cy = kRowCentre[row];
      for (int py = cy - reach; py <= cy + reach; ++py) {
        for (int px = cx - reach; px <= cx + reach; ++px) {
          if (px < 0 || px >= width || py < 0 || py >= kCellHeight) continue;
          int inside = 0;
          for (int sy = 0; sy < kSamples; ++sy) {
            const double dy = py - cy + (sy + 0.5) / kSamples - 0.5 - dot.offset;
            for (int sx = 0; sx < kSamples; ++sx) {
              const double dx = px - cx + (sx + 0.5) / kSamples - 0.5 - dot.offset;
              if (dx * dx + dy * dy < r2) ++inside;
            }
          }
          hits[static_cast<size_t>(py) * width + px] += inside;
        }
      }
    }
  }
  std::vector<uint8_t> coverage(hits.size());
  for (size_t i = 0; i < hits.size(); ++i)
    coverage[i] = quantise(std::min(1.0, hits[i] / double(kSamples * kSamples)));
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
    font.glyphs.push_back({g->byte, static_cast<uint32_t>(g->width), kCellHeight,
                           static_cast<uint32_t>(font.bitmap.size())});
    font.bitmap.insert(font.bitmap.end(), pixels.begin(), pixels.end());
  }
  return font;
}

}  // namespace fontc
