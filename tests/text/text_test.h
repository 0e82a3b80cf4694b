// The text subsystem as the loaded plug-in carries it: its font, metrics, blending,
// string edits and string drawing, reached by name in a fresh copy of the plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "receiver/tap.h"
#include "tests/support/plugin_test.h"
#include "text/font.h"

namespace plimbo::test {

class TextTest : public PluginTest {
 protected:
  using PutStringFn = void(uint16_t, uint32_t, uint32_t, uint32_t, const char*, uint32_t, uint32_t,
                           const FontData*, uint8_t, uint8_t);
  using PutStringAAFn = void(uint16_t, uint32_t, uint32_t, uint32_t, const char*, uint32_t,
                             uint32_t, const FontData*, uint8_t, uint8_t, float);

  static constexpr uint32_t kText = 0xFFE6E6FA;  // the game's text colour
  static constexpr uint32_t kBelow = 0xFF204060;  // what a region holds before the text

  void SetUp() override {
    load();
    font = sym<const FontData>("Display_Dots_20_FontData");
    putString = sym<PutStringFn>("FM_PutString");
    putStringAA = sym<PutStringAAFn>("FM_PutStringAA");
    ASSERT_TRUE(font && putString && putStringAA);
  }

  // A region at the screen's origin, filled with `fill`, and a clean call log.
  uint16_t makeRegion(uint32_t width = 720, uint32_t height = 576, uint32_t fill = kBelow) {
    const uint16_t region = TAP_Osd_Create(0, 0, width, height, 0, 2);
    TAP_Osd_FillBox(region, 0, 0, width, height, fill);
    clearLog();
    return region;
  }

  uint32_t at(uint16_t region, int x, int y) { return receiver().screen().region(region)->pixels.at(x, y); }

  // The box's pixels, row by row.
  std::vector<uint32_t> box(uint16_t region, int x, int y, int w, int h) {
    std::vector<uint32_t> pixels;
    for (int r = y; r < y + h; ++r)
      for (int c = x; c < x + w; ++c) pixels.push_back(at(region, c, r));
    return pixels;
  }

  // The call log of the drawing operations alone, without the firmware look-ups.
  std::vector<std::string> drawingCalls() const {
    std::vector<std::string> drawing;
    for (const std::string& call : calls())
      if (call.starts_with("TAP_Osd_") || call.starts_with("TAP_MemFree")) drawing.push_back(call);
    return drawing;
  }

  // Coverage of pixel (j, r) of the glyph of `byte`.
  uint8_t coverage(uint8_t byte, uint32_t j, uint32_t r) const {
    const GlyphEntry& g = font->glyphs[byte <= 126 ? byte - 32 : byte - 65];
    return font->bitmap[g.offset + r * g.width + j];
  }

  const FontData* font = nullptr;
  PutStringFn* putString = nullptr;
  PutStringAAFn* putStringAA = nullptr;
};

}  // namespace plimbo::test
