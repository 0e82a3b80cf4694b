// The rules that keep the board clean while keys light and the score changes: every
// part the game draws over the board shows the board's own pixels except where the
// part itself changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "decoded_image.h"
#include "game/images/images.h"

namespace {

// Where the board's top left pixel lies on the screen. Keys are placed relative to the board, the
// centre elements relative to the screen: the red key at (175, 27) starts at screen (369, 80).
constexpr int kBoardX = 194, kBoardY = 53;
struct Key {
  const char* name;
  const GdRecord *rest, *half, *full;
  int x, y;  // on the board
};
const Key kKeys[] = {
    {"red", &_redGd, &_red_1Gd, &_red_2Gd, 175, 27},
    {"blue", &_blueGd, &_blue_1Gd, &_blue_2Gd, 175, 246},
    {"yellow", &_yellowGd, &_yellow_1Gd, &_yellow_2Gd, 20, 246},
    {"green", &_greenGd, &_green_1Gd, &_green_2Gd, 20, 27},
};
constexpr int kKeyW = 138, kKeyH = 195;

struct ScreenBox {
  int x, y, w, h;
};
// What the game draws on top after every key frame: both score cells, the switch
// with the whole travel of its knob.
constexpr ScreenBox kCentreElements[] = {{338, 302, 22, 38}, {360, 302, 22, 38}, {342, 264, 36, 21}};
// Left edges of the knob on the screen. The knob is 12 wide, so it covers x 346 to 375, within the
// switch's 342 to 377.
constexpr int kKnobX[] = {346, 354, 364}, kKnobY = 268;

// A failed decode is reported and replaced by an all-zero image of the record's size, so the
// caller can still index it and the test goes on.
DecodedImage decoded(const GdRecord* r) {
  std::optional<DecodedImage> image = decode(*r);
  EXPECT_TRUE(image.has_value());
  return image.value_or(DecodedImage{r->width, r->height, std::vector<uint32_t>(size_t(r->width) * r->height)});
}

// The all-zero image that decoded() substitutes fails this, its alpha being 0.
bool opaque(const DecodedImage& image) {
  return std::all_of(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return p >> 24 == 0xFF; });
}

// Whether the key-frame pixel (x, y) of a key lies on the rectangle's rim or under a centre element.
bool mustStayAsAtRest(const Key& key, int x, int y) {
  // The rim is two pixels wide: columns 0, 1, 136 and 137, rows 0, 1, 193 and 194.
  if (x < 2 || y < 2 || x >= kKeyW - 2 || y >= kKeyH - 2) return true;
  // Example: pixel (5, 190) of the red key is screen (374, 270), which lies in the switch's box,
  // so it must not change.
  const int sx = kBoardX + key.x + x, sy = kBoardY + key.y + y;
  return std::any_of(std::begin(kCentreElements), std::end(kCentreElements), [&](const ScreenBox& b) {
    return sx >= b.x && sx < b.x + b.w && sy >= b.y && sy < b.y + b.h;
  });
}

class PixelRules : public testing::Test {
 protected:
  static void SetUpTestSuite() { board_ = new DecodedImage(decoded(&_murviGd)); }
  static void TearDownTestSuite() { delete board_; }
  // Takes screen coordinates and crops in board coordinates: (338, 302) becomes (144, 249). The
  // box must lie within the board, as crop() does no clipping.
  static DecodedImage boardAt(int screenX, int screenY, int w, int h) {
    return board_->crop(screenX - kBoardX, screenY - kBoardY, w, h);
  }
  static const DecodedImage* board_;
};
const DecodedImage* PixelRules::board_ = nullptr;

TEST_F(PixelRules, RestFramesAreTheBoardUnderThem) {
  for (const Key& key : kKeys) {
    SCOPED_TRACE(key.name);
    const DecodedImage rest = decoded(key.rest);
    EXPECT_TRUE(opaque(rest));
    EXPECT_TRUE(rest == board_->crop(key.x, key.y, kKeyW, kKeyH));
  }
}

TEST_F(PixelRules, LitFramesChangeTheKeyAndNothingElse) {
  for (const Key& key : kKeys) {
    const DecodedImage rest = decoded(key.rest);
    const DecodedImage half = decoded(key.half), full = decoded(key.full);
    for (const DecodedImage* lit : {&half, &full}) {
      SCOPED_TRACE(std::string(key.name) + (lit == &half ? " half lit" : " fully lit"));
      EXPECT_TRUE(opaque(*lit));
      // Without this, a half-lit frame identical to the rest frame would have no strays and pass.
      EXPECT_NE(lit->at(kKeyW / 2, kKeyH / 2), rest.at(kKeyW / 2, kKeyH / 2));
      int strays = 0;
      for (int y = 0; y < kKeyH; ++y)
        for (int x = 0; x < kKeyW; ++x)
          if (mustStayAsAtRest(key, x, y) && lit->at(x, y) != rest.at(x, y)) ++strays;
      EXPECT_EQ(strays, 0);
    }
    EXPECT_FALSE(half == full);
  }
}

TEST_F(PixelRules, BoardShowsBlankScoreAndEmptySwitchWhereTheyAreDrawn) {
  const DecodedImage off = decoded(&_offGd);
  // Since the off image equals the board in both cells, drawing it wipes a digit and leaves no
  // trace.
  EXPECT_TRUE(boardAt(338, 302, 22, 38) == off);
  EXPECT_TRUE(boardAt(360, 302, 22, 38) == off);
  EXPECT_TRUE(boardAt(342, 264, 36, 21) == decoded(&_schalterGd));
}

TEST_F(PixelRules, DigitsAreOpaqueAndEachLooksDifferent) {
  const GdRecord* digits[] = {&_0Gd, &_1Gd, &_2Gd, &_3Gd, &_4Gd, &_5Gd, &_6Gd, &_7Gd, &_8Gd, &_9Gd, &_offGd};
  std::vector<DecodedImage> images;
  for (const GdRecord* d : digits) images.push_back(decoded(d));
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(opaque(images[i]));
    // Comparing with earlier images only covers each pair once.
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(images[i] == images[j]) << "same as " << j;
  }
}

TEST_F(PixelRules, KnobBlendsIntoTheSlotAtEveryLevel) {
  const DecodedImage knob = decoded(&_knopfGd), slot = decoded(&_schalterGd);
  EXPECT_TRUE(opaque(knob));
  EXPECT_TRUE(opaque(slot));
  for (int x : kKnobX) {
    SCOPED_TRACE(x);
    // Screen positions become slot positions: x 346, 354 and 364 give 4, 12 and 22, y gives 4, so
    // the box stays inside the 36 x 21 slot.
    const DecodedImage under = slot.crop(x - 342, kKnobY - 264, 12, 12);
    // Only the corners must match the slot; the check after it makes sure the knob is still
    // visible there.
    for (auto [cx, cy] : {std::pair{0, 0}, {11, 0}, {0, 11}, {11, 11}}) EXPECT_EQ(knob.at(cx, cy), under.at(cx, cy));
    EXPECT_FALSE(knob == under);
  }
}

}  // namespace
