// The font compiler: its reading of the dot-grid source, the discs it draws, and the
// checks that stop a broken font from reaching the plug-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dot_raster.h"
#include "font_checks.h"
#include "font_layout.h"
#include "font_source.h"

namespace fontc {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

FontSource parse(const std::string& text) {
  std::istringstream in(text);
  return parseFontSource(in, "test.txt");
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

const std::string kLetterA =
    "== 65 A 17\n....\n....\n.##.\n#..#\n####\n#..#\n#..#\n....\n";

TEST(FontSourceTest, BrokenSourcesAreRejectedWithTheirLine) {
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"no radius", kLetterA, "no 'radius' line"},
      {"a radius the pitch cannot hold", "radius 2.5\n", "dot radius"},
      {"an offset into the next pixel", "radius 1.5\noffset 0.5\n", "dot offset"},
      {"a short grid", "radius 1.5\n== 65 A 17\n....\n....\n", "test.txt:4: a glyph has 8 dot rows"},
      {"too many columns", "radius 1.5\n== 73 I 13\n" + repeated(".....\n", 8), "5 dot columns do not fit in 13"},
      {"a header that shows another byte", "radius 1.5\n== 65 B 17\n", "shows another character"},
      {"an undrawable byte", "radius 1.5\n== 127 x 17\n", "not a drawable byte"},
      {"a byte drawn twice", "radius 1.5\n" + kLetterA + kLetterA, "drawn twice"},
      {"an unknown accent", "radius 1.5\n" + kLetterA + "== 193 Á 17 = A + acute\n", "no accent 'acute'"},
      {"an accent that cannot be centred",
       "radius 1.5\naccent dot\n#\n" + kLetterA + "== 193 Á 17 = A + dot\n", "cannot be centred"},
      {"an accent that overhangs", "radius 1.5\naccent dot\n##\n" + kLetterA + "== 193 Á 17 = A + dot@3\n",
       "overhangs"},
      {"a base that is not drawn", "radius 1.5\naccent dot\n##\n== 193 Á 17 = A + dot\n", "not a drawn glyph"},
      {"an unknown line", "radius 1.5\nglyph A\n", "test.txt:2: expected"},
      {"a byte value out of range", "radius 1.5\n== 99999999999 A 17\n", "not a drawable byte"},
      {"no width", "radius 1.5\n== 65 A wide\n", "missing glyph width"},
      {"a column that is no number", "radius 1.5\naccent dot\n##\n" + kLetterA + "== 193 Á 17 = A + dot@x\n",
       "column"},
  };
  for (const auto& c : cases) {
    try {
      parse(c.text);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const SourceError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
    }
  }
}

TEST(FontSourceTest, AccentsGoIntoTheAccentRowsAndCedillasUnderTheLetter) {
  const FontSource source = parse("radius 1.5\noffset 0.25\naccent acute\n..#.\n.#..\naccent tick\n.#\n#.\naccent cedilla below\n..#.\n" + kLetterA +
                                  "== 193 Á 17 = A + acute\n== 199 Ç 17 = 65 + cedilla\n"
                                  "== 225 á 17 = 97 + tick@2\n== 97 a 17\n....\n....\n....\n"
                                  ".###\n#..#\n#..#\n.###\n....\n");
  ASSERT_EQ(source.glyphs.size(), 5u);  // in byte order: A, a, Á, Ç, á
  EXPECT_EQ(source.dot.radius, 1.5);
  EXPECT_EQ(source.dot.offset, 0.25);
  EXPECT_EQ(source.glyphs[2].byte, 193);
  EXPECT_THAT(source.glyphs[2].rows, ElementsAre("..#.", ".#..", ".##.", "#..#", "####", "#..#", "#..#", "...."));
  EXPECT_THAT(source.glyphs[3].rows, ElementsAre("....", "....", ".##.", "#..#", "####", "#..#", "#..#", "..#."));
  EXPECT_THAT(source.glyphs[4].rows, ElementsAre("...#", "..#.", "....", ".###", "#..#", "#..#", ".###", "...."))
      << "lower case takes the same accent rows; @2 puts the accent in the third column";
}

// One dot per letter row and the descender, in the last column of a 17-pixel cell.
TEST(DotRasterTest, EachDotIsADiscOnThePitchWithASolidCore) {
  // The 3x3 pixels of one dot, top row first: a centred disc, and one moved a tenth of a
  // pixel right and down, whose rim takes more levels.
  struct Case {
    DotShape dot;
    uint8_t pattern[3][3];
  } cases[] = {
      {{1.55, 0.0}, {{155, 255, 155}, {255, 255, 255}, {155, 255, 155}}},
      {{1.55, 0.1}, {{104, 233, 155}, {233, 255, 255}, {155, 255, 199}}},
  };
  const GlyphSource glyph{66, 17, {"....", "....", "...#", "...#", "...#", "...#", "...#", "...#"}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> pixels = rasterGlyph(glyph, c.dot);
    ASSERT_EQ(pixels.size(), 17u * kCellHeight);
    for (int y = 0; y < kCellHeight; ++y)
      for (int x = 0; x < 17; ++x) {
        const bool inDot = x >= 13 && x <= 15 && y >= 7 && (y - 7) % 4 != 3;
        const uint8_t expected = inDot ? c.pattern[(y - 7) % 4][x - 13] : 0;
        ASSERT_EQ(pixels[y * 17 + x], expected) << "offset " << c.dot.offset << " at " << x << "," << y;
      }
  }
}

class FontChecksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(PLIMBO_FONT_SOURCE);
    font_ = new CompiledFont(compileFont(parseFontSource(in, PLIMBO_FONT_SOURCE)));
  }
  static void TearDownTestSuite() { delete font_; }

  static uint8_t& pixel(CompiledFont& font, int byte, int x, int y) {
    const CompiledGlyph& g = font.glyphs[glyphIndex(byte)];
    return font.bitmap[g.offset + y * g.width + x];
  }

  static CompiledFont* font_;
};
CompiledFont* FontChecksTest::font_ = nullptr;

TEST_F(FontChecksTest, TheFontPassesAndEveryBrokenRuleIsReported) {
  EXPECT_THAT(checkFont(*font_), IsEmpty());
  const struct {
    const char* name;
    void (*breakIt)(CompiledFont&);
    const char* message;
  } cases[] = {
      {"a width", [](CompiledFont& f) { f.glyphs[glyphIndex('A')].width = 16; }, "glyph 65: width 16, expected 17"},
      {"a height", [](CompiledFont& f) { f.glyphs[glyphIndex('A')].height = 29; }, "glyph 65: height 29"},
      {"an offset", [](CompiledFont& f) { f.glyphs[glyphIndex('B')].offset += 1; }, "glyph 66: does not follow"},
      {"the bitmap's size", [](CompiledFont& f) { f.bitmap.push_back(0); }, "the bitmap holds 90691 bytes"},
      {"a coverage level", [](CompiledFont& f) { pixel(f, 'A', 7, 8) = 100; }, "glyph 65: coverage 100"},
      {"a gap row", [](CompiledFont& f) { pixel(f, 'A', 7, 10) = 255; }, "glyph 65: ink in row 10"},
      {"a blank glyph", [](CompiledFont& f) { pixel(f, 184, 3, 8) = 255; }, "glyph 184: must be blank"},
      {"a glyph without dots",
       [](CompiledFont& f) {
         const CompiledGlyph& g = f.glyphs[glyphIndex('B')];
         std::fill_n(f.bitmap.begin() + g.offset, g.width * g.height, 0);
       },
       "glyph 66: has no dots"},
      {"a capital off the letter rows",
       [](CompiledFont& f) {
         for (int x = 0; x < 17; ++x) pixel(f, 'E', x, 8) = pixel(f, 'E', x, 7) = pixel(f, 'E', x, 9) = 0;
       },
       "glyph 69: does not span rows 7 to 25"},
      {"a descender on a letter that has none", [](CompiledFont& f) { pixel(f, 'a', 2, 28) = 255; },
       "glyph 97: leaves the letter rows"},
      {"an accent missing",
       [](CompiledFont& f) {
         for (int y = 0; y < 7; ++y)
           for (int x = 0; x < 17; ++x) pixel(f, 192, x, y) = 0;
       },
       "glyph 192: needs its accent"},
  };
  for (const auto& c : cases) {
    CompiledFont broken = *font_;
    c.breakIt(broken);
    EXPECT_THAT(checkFont(broken), Contains(HasSubstr(c.message))) << c.name;
  }
}

}  // namespace
}  // namespace fontc
