// Which bytes are drawn, where their glyphs lie, and how much room a text takes.
#include <cstring>

#include "tests/text/text_test.h"

namespace plimbo::test {
namespace {

class MetricsTest : public TextTest {
 protected:
  void SetUp() override {
    // The base set-up loads the plug-in, so it has to run before the two look-ups by name.
    TextTest::SetUp();
    width = sym<uint32_t(const char*, const FontData*)>("FM_GetStringWidth");
    height = sym<uint32_t(const char*, const FontData*)>("FM_GetStringHeight");
    ASSERT_TRUE(width && height);
  }
  uint32_t (*width)(const char*, const FontData*) = nullptr;
  uint32_t (*height)(const char*, const FontData*) = nullptr;
};

// Widths add up glyph by glyph: "A B" is 17 + 13 + 17 = 47, and with the tab, which has no glyph,
// it is 17 + 17 = 34. The height is 30 as soon as one byte is drawable, and 0 when none is.
TEST_F(MetricsTest, TextsMeasureTheSumOfTheirDrawableGlyphs) {
  const struct {
    const char* text;
    uint32_t width, height;
  } cases[] = {
      {"PRESS OK TO START", 289, 30},
      {"YOU WIN", 123, 30},
      {"GAME OVER", 157, 30},
      {"...", 18, 30},
      {"A B", 47, 30},        // the space is blank but takes room
      {"A\xA0" "B", 41, 30},  // so does the no-break space
      {"\xB8", 28, 30},       // and the blank 184
      {"A\tB", 34, 30},       // undrawable bytes take none
      {"A\x7F\x9F\x1F" "B", 34, 30},
      {"\t", 0, 0},
      {"\x7F", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(width(c.text, font), c.width) << c.text;
    EXPECT_EQ(height(c.text, font), c.height) << c.text;
  }
}

TEST_F(MetricsTest, NothingToMeasureMeasuresZero) {
  // The copy keeps the real glyph table, so a zero result can only come from the null bitmap and
  // not from missing widths.
  FontData withoutBitmap;
  std::memcpy(&withoutBitmap, font, sizeof withoutBitmap);
  withoutBitmap.bitmap = nullptr;
  for (const FontData* f : {static_cast<const FontData*>(nullptr), static_cast<const FontData*>(&withoutBitmap)}) {
    EXPECT_EQ(width("ABC", f), 0u);
    EXPECT_EQ(height("ABC", f), 0u);
  }
  EXPECT_EQ(width(nullptr, font), 0u);
  EXPECT_EQ(height(nullptr, font), 0u);
}

// An undrawable byte gets index 0, which is also the index of the space, so only the validity call
// tells the two apart. 0x141 is cut to 0x41, 'A', at index 65 - 32 = 33.
TEST_F(MetricsTest, DrawableBytesAndTheirGlyphIndices) {
  auto* valid = sym<uint32_t(uint32_t)>("FM_isValidCharacter");
  auto* index = sym<uint8_t(uint32_t)>("FM_CharToIndex");
  ASSERT_TRUE(valid && index);
  const struct {
    uint32_t c, valid, index;
  } cases[] = {
      {0, 0, 0},     {31, 0, 0},     {32, 1, 0},     {126, 1, 94},
      {127, 0, 0},   {159, 0, 0},    {160, 1, 95},   {255, 1, 190},
      {0x141, 1, 33},  // only the low 8 bits count
      {0xFFFFFF09, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid(c.c), c.valid) << c.c;
    EXPECT_EQ(index(c.c), c.index) << c.c;
  }
}

// The records the callers measure against, as the plug-in carries them.
TEST_F(MetricsTest, TheFontLaysItsGlyphsBackToBack) {
  const struct {
    int byte;
    uint32_t width, offset;
  } telling[] = {{32, 13, 0},     {46, 6, 5400},   {65, 17, 13650}, {126, 17, 43740},
                 {160, 7, 44250}, {169, 29, 47880}, {184, 28, 54480}, {255, 17, 90180}};
  for (const auto& t : telling) {
    // The table skips the 33 undrawable bytes 127 to 159: 126 sits at index 94 and 160 follows at
    // 160 - 65 = 95.
    const GlyphEntry& g = font->glyphs[t.byte <= 126 ? t.byte - 32 : t.byte - 65];
    EXPECT_EQ(g.width, t.width) << t.byte;
    EXPECT_EQ(g.height, 30u) << t.byte;
    EXPECT_EQ(g.offset, t.offset) << t.byte;
  }
  // A glyph takes one bitmap byte per pixel, so each offset must be the sum of the sizes before
  // it. The last glyph starts at 90180 and takes 17 * 30 = 510 bytes, which ends the bitmap at
  // 90690.
  uint32_t next = 0;
  for (const GlyphEntry& g : font->glyphs) {
    EXPECT_EQ(g.offset, next);
    next = g.offset + g.width * g.height;
  }
  EXPECT_EQ(next, 90690u);
  EXPECT_EQ(font->bitmap, sym<const uint8_t>("Display_Dots_20_Bitmap"));
  for (int blank : {32, 160, 184}) {
    const GlyphEntry& g = font->glyphs[blank <= 126 ? blank - 32 : blank - 65];
    for (uint32_t i = 0; i < g.width * g.height; ++i) ASSERT_EQ(font->bitmap[g.offset + i], 0) << blank;
  }
}

}  // namespace
}  // namespace plimbo::test
