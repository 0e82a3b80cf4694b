// The font compiler: its reading of the dot-grid source, the discs it draws, and the
// checks that stop a broken font from reaching the plug-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The name passed here is the prefix of error positions, which is why the expected messages below
// read "test.txt:4:" and the like.
FontSource parse(const std::string& text) {
  std::istringstream in(text);
  return parseFontSource(in, "test.txt");
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

// Eight dot rows follow the header: two for accents, five for the letter, one for descenders. The
// closing newline lets the cases append further lines or glyphs directly.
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
      {"a pitch that leaves no room between dots", "radius 1.5\npitch 3\n", "dot pitch"},
      {"a pitch far from the rows' 4 pixels", "radius 1.5\npitch 5.5\n", "dot pitch"},
      {"a shift into the next pixel", "radius 1.5\nshift 0.5\n", "dot shift"},
      {"a shape after the glyphs", "radius 1.5\n" + kLetterA + "pitch 3.9\n", "comes before the glyphs"},
      {"dots that touch", "radius 1.55\n== 65 A 17\n.##.\n.##.\n" + repeated("....\n", 6), "test.txt:10: two dots of byte 65 touch"},
      {"dots the shift pushes out of the advance", "radius 1.5\nshift 0.4\n== 65 A 15\n....\n....\n.##.\n#..#\n####\n#..#\n#..#\n....\n",
       "4 dot columns do not fit in 15"},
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
      // Only a SourceError counts as a rejection; returning normally leads to the failure below,
      // and another exception type fails the test as well.
      parse(c.text);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const SourceError& e) {
      // Matching a substring ties each case to the telling part of the message and leaves the rest
      // of the wording free.
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
    }
  }
}

TEST(FontSourceTest, AccentsGoIntoTheAccentRowsAndCedillasUnderTheLetter) {
  // The base may be given as a character or as a byte value. Glyph 225 builds on 97, which is
  // defined only after it, so accents can be applied only once all the glyphs are read.
  const FontSource source = parse("radius 1.5\npitch 3.9\nshift 0.25\naccent acute\n..#.\n.#..\naccent tick\n.#\n#.\naccent cedilla below\n..#.\n" + kLetterA +
                                  "== 193 Á 17 = A + acute\n== 199 Ç 17 = 65 + cedilla\n"
                                  "== 225 á 17 = 97 + tick@2\n== 97 a 17\n....\n....\n....\n"
                                  ".###\n#..#\n#..#\n.###\n....\n");
  // An assertion, because the checks below index glyphs 2 to 4.
  ASSERT_EQ(source.glyphs.size(), 5u);  // in byte order: A, a, Á, Ç, á
  EXPECT_EQ(source.dot.radius, 1.5);
  EXPECT_EQ(source.dot.pitch, 3.9);
  EXPECT_EQ(source.dot.shift, 0.25);
  EXPECT_EQ(source.glyphs[2].byte, 193);
  // Rows 0 and 1 come from the accent and rows 2 to 7 from the letter A unchanged.
  EXPECT_THAT(source.glyphs[2].rows, ElementsAre("..#.", ".#..", ".##.", "#..#", "####", "#..#", "#..#", "...."));
  // The cedilla replaces only the last row; the accent rows stay empty.
  EXPECT_THAT(source.glyphs[3].rows, ElementsAre("....", "....", ".##.", "#..#", "####", "#..#", "#..#", "..#."));
  // Columns count from 0, so the tick's rows ".#" and "#." start at column 2 and become "...#" and
  // "..#.".
  EXPECT_THAT(source.glyphs[4].rows, ElementsAre("...#", "..#.", "....", ".###", "#..#", "#..#", ".###", "...."))
      << "lower case takes the same accent rows; @2 puts the accent in the third column";
}

// One dot per letter row in the last column of a 17-pixel cell, and one in the
// descender row of the first: each a disc of the radius at the place its shape gives.
TEST(DotRasterTest, EachDotIsADiscOfItsRadiusWhereThePitchAndShiftPutIt) {
  const DotShape shapes[] = {{1.55, 4, 0}, {1.57, 3.95, 0.3}, {1.4, 4.2, 0.45}};
  // The shift depends on the byte, so several bytes put the same dots at different horizontal
  // places.
  for (int byte : {66, 67, 200}) {
    const GlyphSource glyph{byte, 17, {"....", "....", "...#", "...#", "...#", "...#", "...#", "#..."}};
    for (const DotShape& dot : shapes) {
      SCOPED_TRACE(testing::Message() << "byte " << byte << ", radius " << dot.radius << ", pitch "
                                      << dot.pitch << ", shift " << dot.shift);
      const std::vector<uint8_t> pixels = rasterGlyph(glyph, dot);
      // Pixels are stored row by row, 17 to a row; the indexing below relies on this size.
      ASSERT_EQ(pixels.size(), 17u * kCellHeight);
      const double shift = glyphShift(byte, dot);
      EXPECT_LE(std::abs(shift), dot.shift);
      // Four columns are centred on 8.5, half the width, so the outer ones lie 1.5 pitches either
      // side: 2.5 and 14.5 at pitch 4 without shift. Dot row r is centred at 4r + 0.5, giving 8.5
      // for row 2 and 28.5 for row 7. Pitch and shift move dots sideways only.
      const struct {
        double x, y;
      } centres[] = {{8.5 + shift + 1.5 * dot.pitch, 8.5},  {8.5 + shift + 1.5 * dot.pitch, 12.5},
                     {8.5 + shift + 1.5 * dot.pitch, 16.5}, {8.5 + shift + 1.5 * dot.pitch, 20.5},
                     {8.5 + shift + 1.5 * dot.pitch, 24.5}, {8.5 + shift - 1.5 * dot.pitch, 28.5}};
      double ink = 0;
      for (const auto& c : centres) {
        // The dot's ink: all of it within its reach, its sum near the disc's area, its
        // centroid on the centre.
        double sum = 0, sx = 0, sy = 0;
        for (int y = 0; y < kCellHeight; ++y)
          for (int x = 0; x < 17; ++x) {
            // The window reaches beyond the largest radius, 1.57, yet stays short of the next
            // dot's centre 4 pixels away.
            if (std::abs(x + 0.5 - c.x) > 2.5 || std::abs(y + 0.5 - c.y) > 2.5) continue;
            const double a = pixels[y * 17 + x] / 255.0;
            sum += a;
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
          }
        // The 12 percent slack absorbs the rounding to coverage levels and the dropped faint rim:
        // for radius 1.55 the area is about 7.55, so the sum may be off by about 0.9.
        EXPECT_NEAR(sum, M_PI * dot.radius * dot.radius, 0.12 * M_PI * dot.radius * dot.radius) << c.y;
        // A dot without ink makes this 0 / 0, and the resulting NaN fails the comparison too.
        EXPECT_NEAR(sx / sum, c.x, 0.15) << c.y;
        EXPECT_NEAR(sy / sum, c.y, 0.15) << c.y;
        // Truncation picks the pixel that contains the centre: 14.5 and 8.5 give column 14, row 8.
        EXPECT_EQ(pixels[int(c.y) * 17 + int(c.x)], 255) << "a solid core at " << c.y;
        ink += sum;
      }
      double total = 0;
      for (uint8_t a : pixels) total += a / 255.0;
      // Ink outside the windows makes the total larger than the sum over dots. The gap row between
      // two stacked dots lies in both windows, so ink there is counted twice and makes the total
      // smaller; either way the two disagree.
      EXPECT_NEAR(total, ink, 1e-9) << "no ink away from the dots";
    }
  }
}

TEST(DotRasterTest, FaintCoverageStaysEmptyAndTheRestTakesTheNearestLevel) {
  // A dot far off the pixel grid gives a rim of many coverages; each pixel's level must
  // be the one nearest its coverage, and a pixel the disc barely touches stays empty.
  const DotShape dot{1.57, 3.95, 0.3};
  const GlyphSource glyph{66, 17, {"....", "....", "....", "....", "#...", "....", "....", "...."}};
  const std::vector<uint8_t> pixels = rasterGlyph(glyph, dot);
  // The grid has a single dot, so the first centre is the only one.
  const DotCentre c = dotCentres(glyph, dot).front();
  const auto& levels = coverageLevels();
  for (int y = 0; y < kCellHeight; ++y)
    for (int x = 0; x < 17; ++x) {
      // The pixel's share of the disc, sampled more finely than the compiler does, hence
      // the slack of a few units below.
      int inside = 0;
      constexpr int n = 64;
      // Each pixel is split into 64 by 64 points, taken at the middle of their cells, and the
      // share within the radius is its coverage.
      for (int sy = 0; sy < n; ++sy)
        for (int sx = 0; sx < n; ++sx)
          inside += std::hypot(x + (sx + 0.5) / n - c.x, y + (sy + 0.5) / n - c.y) < dot.radius;
      const double coverage = inside / double(n * n);
      const uint8_t got = pixels[y * 17 + x];
      // Coverage from 0.08 to 0.12 is left unchecked, because there a small sampling difference
      // could decide whether the pixel is empty.
      if (coverage < 0.08) {
        EXPECT_EQ(got, 0) << x << "," << y;
      } else if (coverage > 0.12) {
        ASSERT_NE(got, 0) << x << "," << y;
        for (uint8_t level : levels) {
          // Zero is no candidate here: a coverage of 0.13, about 33 of 255, must show ink even if
          // 0 is nearer than the lowest inked level.
          if (level == 0) continue;
          // If the pixel's level is 20 away from the exact value, no other inked level may be
          // closer than 14.
          EXPECT_LE(std::abs(got - coverage * 255), std::abs(level - coverage * 255) + 6)
              << x << "," << y << ": " << int(got) << " for coverage " << coverage;
        }
      }
    }
}

// With a shift of 0.3 the glyphs must come within 0.02 of both -0.3 and 0.3, so a rule that keeps
// them all near the middle fails. Adjacent glyphs must differ by more than 0.05, so that
// neighbouring bytes do not share a position.
TEST(DotRasterTest, GlyphShiftsSpreadOverTheRangeAndNeighboursDiffer) {
  const DotShape dot{1.5, 4, 0.3};
  // Both starting values lie outside the possible range, so the first glyph replaces them.
  double least = 1, most = -1;
  for (int index = 0; index < kGlyphCount; ++index) {
    const double shift = glyphShift(byteOfIndex(index), dot);
    least = std::min(least, shift);
    most = std::max(most, shift);
    if (index > 0) {
      EXPECT_GT(std::abs(shift - glyphShift(byteOfIndex(index - 1), dot)), 0.05) << index;
    }
  }
  EXPECT_LT(least, -0.28);
  EXPECT_GT(most, 0.28);
  EXPECT_LE(most - least, 0.6);
  // A font without shift must stay exactly on the grid, hence the comparison without slack.
  EXPECT_EQ(glyphShift(65, {1.5, 4, 0}), 0);
}

// The real font is compiled once for the whole suite and shared through font_, which lives from
// suite set-up to tear-down. Tests must leave it unchanged and alter copies instead.
class FontChecksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(PLIMBO_FONT_SOURCE);
    font_ = new CompiledFont(compileFont(parseFontSource(in, PLIMBO_FONT_SOURCE)));
  }
  static void TearDownTestSuite() { delete font_; }

  // Returns a reference into the given font's bitmap, so assigning to it edits that font. Nothing
  // checks x and y: a value beyond the glyph's width or height lands in another row or glyph.
  static uint8_t& pixel(CompiledFont& font, int byte, int x, int y) {
    const CompiledGlyph& g = font.glyphs[glyphIndex(byte)];
    return font.bitmap[g.offset + y * g.width + x];
  }

  static CompiledFont* font_;
};
CompiledFont* FontChecksTest::font_ = nullptr;

// The unbroken font must pass first; otherwise a message found below might come from the font
// itself and not from the deliberate break. The lambdas capture nothing, which lets them convert
// to plain function pointers in the table.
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
         // Only the glyph's own pixels are cleared; its width, height and offset stay valid, so
         // the missing dots are what is wrong.
         const CompiledGlyph& g = f.glyphs[glyphIndex('B')];
         std::fill_n(f.bitmap.begin() + g.offset, g.width * g.height, 0);
       },
       "glyph 66: has no dots"},
      {"a capital off the letter rows",
       [](CompiledFont& f) {
         // The top dots are centred at 8.5 and reach rows 7 to 9. Clearing all three rows makes
         // the letter begin at the next dots, around row 11.
         for (int x = 0; x < 17; ++x) pixel(f, 'E', x, 8) = pixel(f, 'E', x, 7) = pixel(f, 'E', x, 9) = 0;
       },
       "glyph 69: does not span rows 7 to 25"},
      {"a descender on a letter that has none", [](CompiledFont& f) { pixel(f, 'a', 2, 28) = 255; },
       "glyph 97: leaves the letter rows"},
      {"an accent missing",
       [](CompiledFont& f) {
         // Rows 0 to 6 lie above the letter, whose ink begins at row 7, so this removes the accent
         // and leaves the letter whole.
         for (int y = 0; y < 7; ++y)
           for (int x = 0; x < 17; ++x) pixel(f, 192, x, y) = 0;
       },
       "glyph 192: needs its accent"},
      {"a level that never occurs", [](CompiledFont& f) { std::replace(f.bitmap.begin(), f.bitmap.end(), 167, 179); },
       "coverage level 167 never occurs"},
      {"too few empty pixels",
       [](CompiledFont& f) { std::replace(f.bitmap.begin(), f.bitmap.begin() + 20000, 0, 104); },
       "coverage 0 in"},
      {"too few solid pixels", [](CompiledFont& f) { std::replace(f.bitmap.begin(), f.bitmap.end(), 255, 248); },
       "coverage 255 in 0.0 % of pixels, not within 2 points of 7.5 %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one break from carrying over into the next.
    CompiledFont broken = *font_;
    c.breakIt(broken);
    // One break may upset several rules, as a changed width also affects where the next glyph
    // should start, so the expected message need only be among those reported.
    EXPECT_THAT(checkFont(broken), Contains(HasSubstr(c.message))) << c.name;
  }
}

}  // namespace
}  // namespace fontc
