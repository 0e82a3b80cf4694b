// The pixels a glyph paints: full coverage takes the text colour, none keeps what was
// below, partial coverage blends the text colour with the screen or the bar.
#include <algorithm>
#include <initializer_list>
#include <string>

#include "tests/text/text_test.h"

namespace plimbo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Each;

// One component of coverage a of f over b, scaled by k: the receiver's arithmetic.
uint32_t component(uint32_t a, uint32_t f, uint32_t b, float k) {
  return static_cast<uint32_t>(static_cast<float>(((255 - a) * b + a * f) >> 8) * k);
}
uint32_t blended(uint32_t a, uint32_t fg, uint32_t below, float k) {
  return (fg & 0xFF000000) | component(a, fg >> 16 & 0xFF, below >> 16 & 0xFF, k) << 16 |
         component(a, fg >> 8 & 0xFF, below >> 8 & 0xFF, k) << 8 | component(a, fg & 0xFF, below & 0xFF, k);
}

struct PaintCase {
  const char* name;
  uint32_t fg, bg;
  float k;
};

class PaintTest : public TextTest, public ::testing::WithParamInterface<PaintCase> {};

// "AW": two glyphs of different widths, so that a wrong row stride or column shows.
TEST_P(PaintTest, EveryGlyphPixelFollowsItsCoverage) {
  const PaintCase& c = GetParam();
  const uint16_t region = makeRegion(200, 100);
  const uint32_t x = 10, y = 20, maxX = 150;
  putStringAA(region, x, y, maxX, "AW", c.fg, c.bg, font, TruncateEnd, AlignLeft, c.k);

  const bool opaque = (c.bg >> 24) != 0;
  const uint32_t under = opaque ? c.bg : kBelow;
  int partial = 0;
  uint32_t column = x;
  for (uint8_t byte : {uint8_t('A'), uint8_t('W')}) {
    const uint32_t width = font->glyphs[byte - 32].width;
    for (uint32_t r = 0; r < 30; ++r)
      for (uint32_t j = 0; j < width; ++j) {
        const uint8_t a = coverage(byte, j, r);
        const uint32_t expected = a == 0 ? under : a == 255 ? c.fg : blended(a, c.fg, under, c.k);
        partial += a != 0 && a != 255;
        ASSERT_EQ(at(region, int(column + j), int(y + r)), expected) << byte << " row " << r << " column " << j;
      }
    column += width;
  }
  EXPECT_GT(partial, 0);
  // The box's extra row and column, and the bar beyond the text.
  EXPECT_THAT(box(region, int(column), int(y), 1, 31), Each(under));
  EXPECT_THAT(box(region, int(x), int(y + 30), int(column - x), 1), Each(under));
  EXPECT_EQ(at(region, int(maxX) - 1, int(y)), under);
  EXPECT_EQ(at(region, int(maxX), int(y)), kBelow);
  EXPECT_EQ(at(region, int(x) - 1, int(y)), kBelow);
  EXPECT_EQ(at(region, int(x), int(y) - 1), kBelow);
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, PaintTest,
    ::testing::Values(PaintCase{"OverTheScreen", 0xFFE6E6FA, 0, 1.0f},
                      PaintCase{"OverABar", 0xFFE6E6FA, 0xFF000080, 1.0f},
                      PaintCase{"DimmedOverTheScreen", 0xFFE6E6FA, 0, 0.5f},
                      PaintCase{"DimmedOverABar", 0xFFE6E6FA, 0xFF300000, 0.5f},
                      // The text colour's alpha goes into every painted pixel.
                      PaintCase{"HalfTransparentText", 0x80FFFFFF, 0, 1.0f},
                      PaintCase{"HalfTransparentTextOverABar", 0x80FFFFFF, 0x40102030, 1.0f}),
    [](const ::testing::TestParamInfo<PaintCase>& info) { return std::string(info.param.name); });

TEST_F(TextTest, TransparentTextBlendsWithWhateverIsBelowEachPixel) {
  // Two screen colours under one glyph: each partly covered pixel blends with its own.
  const uint16_t region = makeRegion(200, 100);
  TAP_Osd_FillBox(region, 0, 0, 200, 35, 0xFF800000);
  putString(region, 10, 20, 150, "O", kText, 0, font, TruncateEnd, AlignLeft);
  for (uint32_t r = 0; r < 30; ++r)
    for (uint32_t j = 0; j < 17; ++j) {
      const uint8_t a = coverage('O', j, r);
      const uint32_t under = r + 20 < 35 ? 0xFF800000 : kBelow;
      if (a == 0 || a == 255) continue;
      ASSERT_EQ(at(region, int(10 + j), int(20 + r)), blended(a, kText, under, 1.0f)) << r << " " << j;
    }
}

// Any font's data: one glyph 13 pixels wide holding every coverage value once, then
// runs of empty pixels of every length, over a screen of a different colour at each
// pixel. Each painted pixel must be what the blend functions give for it.
TEST_F(TextTest, EveryCoverageOverEveryKindOfPixelMatchesTheBlendFunctions) {
  constexpr uint32_t kW = 13, kH = 40;
  static uint8_t bitmap[kW * kH];
  for (uint32_t i = 0; i < kW * kH; ++i) bitmap[i] = uint8_t(i < 256 ? i : (i / 11) % 2 ? 0 : i);
  static FontData anyFont{};
  anyFont.bitmap = bitmap;
  anyFont.glyphs['A' - 32] = {kW, kH, 0};
  auto* blendRGB = sym<uint32_t(uint32_t, uint32_t, uint32_t, float)>("FM_AlphaBlendRGB");
  ASSERT_NE(blendRGB, nullptr);

  struct Case {
    uint32_t fg, bg;
    float k;
  };
  for (const Case& c : {Case{0xFFE6E6FA, 0, 1.0f}, Case{0x80FF7F01, 0, 1.0f}, Case{0xFFE6E6FA, 0, 0.5f},
                        Case{0xFF10E0A0, 0xFF000080, 1.0f}, Case{0xFF10E0A0, 0xFF300000, 1.5f}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fg << " over " << c.bg << " factor " << c.k);
    const uint16_t region = makeRegion(40, 60);
    auto* screen = static_cast<uint32_t*>(TAP_MemAlloc(40 * 60 * 4));
    for (uint32_t i = 0; i < 40 * 60; ++i) screen[i] = 0xFF000000u | (i * 2654435761u >> 8 & 0xFFFFFF);
    TAP_Osd_RestoreBox(region, 0, 0, 40, 60, screen);
    putStringAA(region, 5, 7, 39, "A", c.fg, c.bg, &anyFont, TruncateEnd, AlignLeft, c.k);
    for (uint32_t r = 0; r < kH; ++r)
      for (uint32_t j = 0; j < kW; ++j) {
        const uint32_t a = bitmap[r * kW + j];
        const uint32_t under = c.bg >> 24 ? c.bg : screen[(7 + r) * 40 + 5 + j];
        const uint32_t expected = a == 0 ? under : a == 255 ? c.fg : (c.fg & 0xFF000000) | blendRGB(a, c.fg, under, c.k);
        ASSERT_EQ(at(region, int(5 + j), int(7 + r)), expected) << "row " << r << " column " << j;
      }
    TAP_MemFree(screen);
    TAP_Osd_Delete(region);
  }
}

// The covered pixels of a font are found once and kept while the same font is drawn. A
// glyph too wide to keep them for paints the same by looking at every pixel; drawing
// one font after another, and the first again, paints each by its own coverage.
TEST_F(TextTest, EveryFontPaintsItsOwnCoverageWhetherItsPixelsAreKeptOrNot) {
  constexpr uint32_t kNarrowW = 9, kWideW = 300, kH = 3;
  static uint8_t narrowBitmap[kNarrowW * kH], wideBitmap[kWideW * kH];
  for (uint32_t i = 0; i < kNarrowW * kH; ++i) narrowBitmap[i] = uint8_t(i % 4 ? i * 37 : 0);
  for (uint32_t i = 0; i < kWideW * kH; ++i) wideBitmap[i] = uint8_t(i % 5 ? 255 - i : 0);
  static FontData narrow{}, wide{};
  narrow.bitmap = narrowBitmap;
  narrow.glyphs['A' - 32] = {kNarrowW, kH, 0};
  wide.bitmap = wideBitmap;
  wide.glyphs['A' - 32] = {kWideW, kH, 0};
  auto* blendRGB = sym<uint32_t(uint32_t, uint32_t, uint32_t, float)>("FM_AlphaBlendRGB");
  ASSERT_NE(blendRGB, nullptr);

  const uint16_t region = makeRegion(320, 10);
  for (const FontData* f : std::initializer_list<const FontData*>{&narrow, &wide, &narrow, font, &narrow}) {
    const uint32_t w = f->glyphs['A' - 32].width, h = f->glyphs['A' - 32].height;
    const uint8_t* bitmap = f->bitmap + f->glyphs['A' - 32].offset;
    TAP_Osd_FillBox(region, 0, 0, 320, 10, kBelow);
    putString(region, 2, 0, 319, "A", kText, 0, f, TruncateEnd, AlignLeft);
    for (uint32_t r = 0; r < std::min(h, 10u); ++r)
      for (uint32_t j = 0; j < w; ++j) {
        const uint32_t a = bitmap[r * w + j];
        const uint32_t expected = a == 0 ? kBelow : a == 255 ? kText : (kText & 0xFF000000) | blendRGB(a, kText, kBelow, 1.0f);
        ASSERT_EQ(at(region, int(2 + j), int(r)), expected) << "width " << w << ", row " << r << ", column " << j;
      }
  }
}

TEST_F(TextTest, ABoxThatCannotBeSavedLeavesOnlyTheBar) {
  const uint16_t region = makeRegion(200, 100);
  const auto before = box(region, 0, 0, 200, 100);
  receiver().memory().failNth(1, true);

  putString(region, 10, 20, 150, "AB", kText, 0, font, TruncateEnd, AlignLeft);
  EXPECT_THAT(drawingCalls(), ElementsAre("TAP_Osd_SaveBox(1,10,20,35,31)"));
  EXPECT_EQ(box(region, 0, 0, 200, 100), before);

  clearLog();
  putString(region, 10, 20, 150, "AB", kText, 0xFF000080, font, TruncateEnd, AlignLeft);
  EXPECT_THAT(drawingCalls(), ElementsAre("TAP_Osd_FillBox(1,10,20,140,31,0xFF000080)",
                                          "TAP_Osd_SaveBox(1,10,20,35,31)"));
  EXPECT_THAT(box(region, 10, 20, 140, 31), Each(0xFF000080u));
  EXPECT_EQ(at(region, 150, 20), kBelow);
}

}  // namespace
}  // namespace plimbo::test
