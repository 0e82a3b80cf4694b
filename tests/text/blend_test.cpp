// The colour arithmetic: one component, one colour, and the opaque background's table.
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/text/text_test.h"

namespace plimbo::test {
namespace {

// sym only casts an address, so the types given here must match the plug-in's functions and table;
// the compiler cannot check them. Each test looks the addresses up afresh.
class BlendTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    blend = sym<uint8_t(uint32_t, uint32_t, uint32_t, float)>("FM_AlphaBlend");
    blendRGB = sym<uint32_t(uint32_t, uint32_t, uint32_t, float)>("FM_AlphaBlendRGB");
    initLUT = sym<void(uint32_t, uint32_t, float)>("FM_InitAlphaLUT");
    lut = sym<uint8_t[256][3]>("AlphaLUT");
    // A missing symbol stops the test here, before a null pointer is called or read.
    ASSERT_TRUE(blend && blendRGB && initLUT && lut);
  }
  uint8_t (*blend)(uint32_t, uint32_t, uint32_t, float) = nullptr;
  uint32_t (*blendRGB)(uint32_t, uint32_t, uint32_t, float) = nullptr;
  void (*initLUT)(uint32_t, uint32_t, float) = nullptr;
  uint8_t (*lut)[256][3] = nullptr;
};

// The weights are a and 255 - a, but the divisor is 256: for 128, 200, 100 the sum 25600 + 12700 =
// 38300 gives 149 before the factor applies. Coverage 0 and 255 bypass the sum, since 255 * 20 /
// 256 would give 19 where the background is 20.
TEST_F(BlendTest, AComponentIsTheCoverageWeightedSumOver256TimesTheFactor) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    uint32_t a, f, b;
    float k;
    uint8_t expected;
  } cases[] = {
      {128, 255, 0, 1.0f, 127},
      {254, 255, 0, 1.0f, 253},  // never full strength below full coverage
      {1, 255, 0, 1.0f, 0},
      {128, 255, 0, 3.0f, 255},  // 381 saturates
      {128, 200, 100, 0.5f, 74},  // 149 * 0.5 truncates
      {0, 10, 20, 5.0f, 20},      // no coverage: the background, whatever the factor
      {255, 10, 20, 0.0f, 10},    // full coverage: the text
      {0x180, 0x1FF, 0x100, 1.0f, 127},  // only the low 8 bits count
      {128, 255, 0, -1.0f, 255},  // below zero saturates too
      {1, 255, 0, -1.0f, 0},      // ... unless it truncates to zero
      {128, 255, 0, nan, 255},
      {128, 255, 0, 1e30f, 255},
  };
  for (const auto& c : cases)
    EXPECT_EQ(blend(c.a, c.f, c.b, c.k), c.expected) << c.a << " " << c.f << " " << c.b << " " << c.k;
}

TEST_F(BlendTest, AColourBlendsItsThreeComponentsAndDropsAlpha) {
  // Green is 128 * 128 / 256 = 0x40; blue has only background, 127 * 128 / 256 = 63.5, cut to
  // 0x3F.
  EXPECT_EQ(blendRGB(128, 0xFFFF8000, 0x80000080, 1.0f), 0x007F403Fu);
  EXPECT_EQ(blendRGB(0, 0xFFFFFFFF, 0xFF123456, 1.0f), 0x00123456u);
  EXPECT_EQ(blendRGB(255, 0x80ABCDEF, 0xFF000000, 1.0f), 0x00ABCDEFu);
}

TEST_F(BlendTest, TheTableStartsZeroAndHoldsEveryPartialCoverage) {
  // This check has to come before the first initLUT call, which fills the table.
  for (const auto& entry : *lut)
    for (uint8_t component : entry) ASSERT_EQ(component, 0) << "a fresh plug-in's table";

  (*lut)[255][0] = 1, (*lut)[255][1] = 2, (*lut)[255][2] = 3;
  initLUT(0xFFE6E6FA, 0xFF102030, 1.0f);
  EXPECT_EQ((*lut)[0][0], 0x10);
  EXPECT_EQ((*lut)[0][1], 0x20);
  EXPECT_EQ((*lut)[0][2], 0x30);
  // Red and green share the text value 0xE6, so only the backgrounds 0x10 and 0x20 tell those two
  // columns apart.
  for (uint32_t a : {1u, 104u, 200u, 254u}) {
    EXPECT_EQ((*lut)[a][0], blend(a, 0xE6, 0x10, 1.0f));
    EXPECT_EQ((*lut)[a][1], blend(a, 0xE6, 0x20, 1.0f));
    EXPECT_EQ((*lut)[a][2], blend(a, 0xFA, 0x30, 1.0f));
  }
  // Row 255 was set to 1, 2, 3 before initLUT ran; finding them unchanged shows that the call
  // leaves this row alone.
  EXPECT_EQ((*lut)[255][0], 1) << "full coverage never reads the table";
  EXPECT_EQ((*lut)[255][1], 2);
  EXPECT_EQ((*lut)[255][2], 3);
}

}  // namespace
}  // namespace plimbo::test
