// Drawing a line of text: the fit, the cut, the placement, the boxes and bars the
// receiver is asked for, and the pixels painted.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/text/text_test.h"

namespace plimbo::test {
namespace {

using ::testing::IsEmpty;

constexpr uint32_t kNone = 0;  // transparent background
constexpr uint32_t kBar = 0xFF000080;

// The table fills these fields by position, so a new field belongs at the end with a default, or
// the existing rows shift.
struct Case {
  const char* name;
  std::string text;
  // Both are columns of the region. Text may end exactly on maxX: six letters of 17 pixels from
  // column 0 fit a limit of 102.
  uint32_t x, maxX;
  uint8_t truncation, alignment;
  // Only the alpha byte decides whether a bar is drawn: 0x00FFFFFF gives none, 0x01000000 gives
  // one.
  uint32_t background;
  // What is drawn: the text as cut, and the box's left column; none: nothing at all.
  std::optional<std::string> drawn;
  // Worked out by hand from the cut text. "ABCDE" is 85 wide, so within 100 it starts at (100 -
  // 85) / 2 = 7 when centred and at 100 - 85 = 15 when right-aligned.
  uint32_t x0;
  uint32_t regionWidth = 720;
  bool widthUnknown = false;  // the firmware's region map cannot be found
};

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// With an ellipsis of 18 pixels, four letters make 18 + 68 = 86 and fit 100, while five would make
// 103. An empty drawn text differs from none: it still asks for the bar and a box of one pixel,
// where none asks for nothing. In the last row 0xFFFFFFF0 + 17 wraps to 1 in 32 bits, which would
// look like a fit.
const Case kCases[] = {
    {"mode 0 cuts from the end", "ABCDEFGH", 0, 100, TruncateEnd, AlignLeft, kNone, "ABCDE", 0},
    {"mode 1 ends with an ellipsis", "ABCDEFGH", 0, 100, TruncateEndEllipsis, AlignLeft, kNone, "ABCD...", 0},
    {"mode 2 starts with an ellipsis", "ABCDEFGH", 0, 100, TruncateStartEllipsis, AlignLeft, kNone, "...EFGH", 0},
    {"mode 3 draws no cut text", "ABCDEFGH", 0, 100, 3, AlignLeft, kNone, std::nullopt, 0},
    {"mode 200 neither", "ABCDEFGH", 0, 100, 200, AlignLeft, kNone, std::nullopt, 0},
    {"centred cut", "ABCDEFGH", 0, 100, TruncateEnd, AlignCentre, kNone, "ABCDE", 7},
    {"right-aligned cut", "ABCDEFGH", 0, 100, TruncateEnd, AlignRight, kBar, "ABCDE", 15},
    {"unknown alignment is left", "ABCDEFGH", 0, 100, TruncateEnd, 9, kNone, "ABCDE", 0},
    {"ending on the limit fits, mode 0", "ABCDEF", 0, 102, TruncateEnd, AlignLeft, kNone, "ABCDEF", 0},
    {"ending on the limit fits, mode 1", "ABCDEF", 0, 102, TruncateEndEllipsis, AlignLeft, kNone, "ABCDEF", 0},
    {"ending on the limit fits, mode 2", "ABCDEF", 0, 102, TruncateStartEllipsis, AlignLeft, kNone, "ABCDEF", 0},
    {"only the ellipsis fits, mode 1", "ABC", 0, 20, TruncateEndEllipsis, AlignLeft, kNone, "...", 0},
    {"only the ellipsis fits, mode 2", "ABC", 0, 20, TruncateStartEllipsis, AlignLeft, kBar, "...", 0},
    {"not even the ellipsis fits, mode 1", "ABC", 0, 10, TruncateEndEllipsis, AlignLeft, kBar, std::nullopt, 0},
    {"not even the ellipsis fits, mode 2", "ABC", 0, 10, TruncateStartEllipsis, AlignLeft, kNone, std::nullopt, 0},
    {"mode 0 may cut everything", "A", 0, 5, TruncateEnd, AlignLeft, kBar, "", 0},
    {"x at the limit", "A", 50, 50, TruncateEnd, AlignLeft, kBar, std::nullopt, 0},
    {"x past the limit", "A", 51, 50, TruncateEnd, AlignLeft, kBar, std::nullopt, 0},
    {"the prompt, clipped to 719", "PRESS OK TO START", 0, 720, TruncateEnd, AlignCentre, kNone, "PRESS OK TO START", 215},
    {"the prompt, width unknown", "PRESS OK TO START", 0, 720, TruncateEnd, AlignCentre, kNone, "PRESS OK TO START", 215, 720, true},
    {"you win", "YOU WIN", 0, 720, TruncateEnd, AlignCentre, kNone, "YOU WIN", 298},
    {"game over", "GAME OVER", 0, 720, TruncateEnd, AlignCentre, kNone, "GAME OVER", 281},
    {"a limit past the region is its last column", "AB", 0, 1000, TruncateEnd, AlignRight, kBar, "AB", 719 - 34},
    {"unclipped when the width is unknown", "AB", 0, 300, TruncateEnd, AlignRight, kNone, "AB", 266, 200, true},
    {"clipped limits that cross fit nothing", "\t", 150, 200, TruncateEnd, AlignLeft, kBar, std::nullopt, 0, 100},
    {"undrawable bytes take no room", "A\x01" "B\x7F" "C", 0, 100, TruncateEnd, AlignRight, kNone, "ABC", 49},
    {"undrawable bytes do not stop a cut", "ABCDEFGH\x01", 0, 100, TruncateEnd, AlignLeft, kNone, "ABCDE", 0},
    {"an ellipsis on a cut of 255 bytes", repeated("\x01", 254) + "M", 0, 20, TruncateEndEllipsis, AlignLeft, kBar, "...", 0},
    {"an ellipsis before a cut of 255 bytes", "M" + repeated("\x01", 254), 0, 20, TruncateStartEllipsis, AlignLeft, kNone, "...", 0},
    {"only 255 bytes are read", repeated("A", 300), 0, 8000, TruncateEnd, AlignLeft, kNone, repeated("A", 255), 0, 720, true},
    {"alpha 0 is transparent whatever the colour", "AB", 10, 100, TruncateEnd, AlignLeft, 0x00FFFFFF, "AB", 10},
    {"alpha 1 is opaque", "AB", 10, 100, TruncateEnd, AlignLeft, 0x01000000, "AB", 10},
    {"a sum that would wrap does not fit", "A", 0xFFFFFFF0, 0xFFFFFFFF, 3, AlignLeft, kNone, std::nullopt, 0, 720, true},
};

class PutStringTest : public TextTest, public ::testing::WithParamInterface<Case> {};

// The parenthesis stays open so that the caller can add a colour or a pointer before closing it.
std::string call(const char* name, uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  return std::string(name) + "(" + std::to_string(region) + "," + std::to_string(x) + "," + std::to_string(y) +
         "," + std::to_string(w) + "," + std::to_string(h);
}

TEST_P(PutStringTest, BoxesBarsAndPixels) {
  const Case& c = GetParam();
  // Has to be set before the draw, which clips its limit only when it can learn the region's
  // width.
  settings().hideOsdInfo = c.widthUnknown;
  const uint16_t region = makeRegion(c.regionWidth, 100);
  // The reference lies at row 200, clear of the region under test, and is 720 wide whatever the
  // case's width. It starts with the same fill, so that the two can be compared pixel by pixel.
  const uint16_t reference = TAP_Osd_Create(0, 200, 720, 100, 0, 2);
  TAP_Osd_FillBox(reference, 0, 0, 720, 100, kBelow);
  const auto untouched = this->box(region, 0, 0, int(c.regionWidth), 100);
  // Creating and filling the reference was logged too, and the expected list holds only the calls
  // of the draw below.
  clearLog();
  const uint32_t y = 40;

  putString(region, c.x, y, c.maxX, c.text.c_str(), kText, c.background, font, c.truncation, c.alignment);

  // When nothing fits, not even the bar may appear, although several of these cases have an opaque
  // background.
  if (!c.drawn) {
    EXPECT_THAT(drawingCalls(), IsEmpty());
    EXPECT_EQ(this->box(region, 0, 0, int(c.regionWidth), 100), untouched);
    return;
  }
  auto* measure = sym<uint32_t(const char*, const FontData*)>("FM_GetStringWidth");
  auto* height = sym<uint32_t(const char*, const FontData*)>("FM_GetStringHeight");
  const char* drawn = c.drawn->c_str();
  // Measured on the text as cut, not on the input: "ABCDE" gives 85 by 30, hence a box of 86 by
  // 31.
  const uint32_t w = measure(drawn, font), h = height(drawn, font);
  // A limit at or past the region's width becomes its last column: 720 turns into 719, so the
  // prompt of 289 pixels is centred at (719 - 289) / 2 = 215.
  const uint32_t maxX = !c.widthUnknown && c.maxX >= c.regionWidth ? c.regionWidth - 1 : c.maxX;
  std::vector<std::string> expected;
  const bool opaque = (c.background >> 24) != 0;
  if (opaque) {
    char colour[16];
    std::snprintf(colour, sizeof colour, ",0x%08X)", c.background);
    // The bar runs from x to the limit, not just under the text. For the right-aligned cut it
    // covers columns 0 to 99, while the box starts at 15.
    expected.push_back(call("TAP_Osd_FillBox", region, c.x, y, maxX - c.x, h + 1) + colour);
  }
  // The box is saved after the bar is filled, so the saved pixels already hold the bar. The buffer
  // is freed only after it has been written back.
  expected.push_back(call("TAP_Osd_SaveBox", region, c.x0, y, w + 1, h + 1) + ")");
  expected.push_back(call("TAP_Osd_RestoreBox", region, c.x0, y, w + 1, h + 1) + ",ptr)");
  expected.push_back("TAP_MemFree(ptr)");
  // Comparing the whole list pins the order and also rules out extra calls.
  EXPECT_EQ(drawingCalls(), expected);

  // The same pixels as the cut text drawn where it landed, with room to spare, over a
  // bar filled beforehand: the opaque table gives what blending with the bar gives.
  if (opaque) TAP_Osd_FillBox(reference, c.x, y, maxX - c.x, h + 1, c.background);
  // Mode 3 draws nothing when the text does not fit, so a wrong width shows as missing text
  // instead of a second cut. A text cut to nothing leaves only the bar to compare.
  if (*drawn != 0) putString(reference, c.x0, y, c.x0 + w + 1, drawn, kText, kNone, font, 3, AlignLeft);
  // Only columns that both regions have are compared, since the case's region may be just 200
  // wide.
  const int shown = int(std::min(c.regionWidth, 720u));
  EXPECT_EQ(this->box(region, 0, 0, shown, 100), this->box(reference, 0, 0, shown, 100));
}

INSTANTIATE_TEST_SUITE_P(Cases, PutStringTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           // Test names may not hold spaces or punctuation, so "mode 3 draws no
                           // cut text" becomes "mode_3_draws_no_cut_text". Case names must
                           // therefore differ in more than punctuation. The cast matters because
                           // isalnum is undefined for negative values.
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace plimbo::test
