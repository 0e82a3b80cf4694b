/*
 * Draws a compiled font into an RGB picture and saves it as a PNG. The canvas is sized from the
 * glyph count and the number of text lines, then filled with a grid of enlarged glyphs and, below
 * it, lines of text at scale 1. Labels and texts are set in the font itself, looked up by glyph
 * index. Glyph pixels blend with what the canvas already holds, so a glyph's advance box has to be
 * filled before the glyph is drawn.
 */
#include "font_sheet.h"

#include <cstdint>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "font_layout.h"

namespace fontc {
namespace {

constexpr uint32_t kTextColour = 0xFFE6E6FA;  // the game's text colour
constexpr uint32_t kBackground = 0xFF101010;
constexpr uint32_t kAdvanceBox = 0xFF262630;  // shows each glyph's advance
constexpr uint32_t kLabelColour = 0xFF8C8C9A;
constexpr int kScale = 3;
constexpr int kColumns = 16;
constexpr int kCellWidth = 116;
constexpr int kLabelScale = 2;
// 90 pixels of glyph, 60 of label and 20 spare, of which 4 part the label from its glyph: 170 in
// all.
constexpr int kSpecimenRow = (kScale + kLabelScale) * kCellHeight + 20;  // enlarged glyph and its label
constexpr int kMargin = 24;

class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height, kBackground) {}

  void fill(int x, int y, int w, int h, uint32_t colour) {
    for (int py = y; py < y + h; ++py)
      for (int px = x; px < x + w; ++px)
        if (inside(px, py)) pixels_[size_t(py) * width_ + px] = colour;
  }

  // Coverage a of the colour over what is there, with the receiver's arithmetic.
  void cover(int x, int y, uint8_t a, uint32_t colour) {
    // Pixels off the canvas are dropped, so text that is too long is cut at the edge.
    if (!inside(x, y) || a == 0) return;
    uint32_t& p = pixels_[size_t(y) * width_ + x];
    // The blend below divides by 256, so full coverage would darken the colour: 255 * 230 >> 8 is
    // 229, not 230.
    if (a == 255) {
      p = colour;
      return;
    }
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
      const uint32_t f = colour >> shift & 0xFF, b = p >> shift & 0xFF;
      // With a = 128, a channel of 16 under 230 becomes (127 * 16 + 128 * 230) >> 8 = 122.
      out |= (((255 - a) * b + a * f) >> 8) << shift;
    }
    p = out;
  }

  bool savePng(const std::string& path) const {
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels_.size() * 3);
    for (uint32_t p : pixels_) {
      rgb.push_back(uint8_t(p >> 16));
      rgb.push_back(uint8_t(p >> 8));
      rgb.push_back(uint8_t(p));
    }
    return stbi_write_png(path.c_str(), width_, height_, 3, rgb.data(), width_ * 3) != 0;
  }

 private:
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  int width_, height_;
  std::vector<uint32_t> pixels_;
};

void drawGlyph(Canvas& canvas, const CompiledFont& font, const CompiledGlyph& g, int x, int y,
               int scale, uint32_t colour) {
  for (uint32_t r = 0; r < g.height; ++r)
    for (uint32_t j = 0; j < g.width; ++j) {
      // Coverage is stored row by row, g.width bytes to a row, starting at the glyph's offset.
      const uint8_t a = font.bitmap[g.offset + r * g.width + j];
      for (int sy = 0; sy < scale; ++sy)
        for (int sx = 0; sx < scale; ++sx)
          canvas.cover(x + int(j) * scale + sx, y + int(r) * scale + sy, a, colour);
    }
}

// The width is at scale 1; callers multiply it by their scale. It skips the same bytes as
// drawText, so centring and drawing agree.
int textWidth(const CompiledFont& font, const std::string& text) {
  int width = 0;
  for (unsigned char c : text)
    if (isDrawable(c)) width += int(font.glyphs[glyphIndex(c)].width);
  return width;
}

void drawText(Canvas& canvas, const CompiledFont& font, const std::string& text, int x, int y,
              int scale, uint32_t colour) {
  // Unsigned, so that bytes from 128 up do not turn into negative glyph numbers.
  for (unsigned char c : text) {
    if (!isDrawable(c)) continue;
    const CompiledGlyph& g = font.glyphs[glyphIndex(c)];
    drawGlyph(canvas, font, g, x, y, scale, colour);
    x += int(g.width) * scale;
  }
}

}  // namespace

bool writeSpecimen(const CompiledFont& font, const std::string& path) {
  // Rounded up: 191 glyphs in 16 columns need 12 rows, the last one with 15 glyphs.
  const int gridRows = (kGlyphCount + kColumns - 1) / kColumns;
  // The game's texts side by side, then running text in ISO 8859-1, all at true size.
  const std::vector<std::string> gameTexts = {"PRESS OK TO START", "YOU WIN", "GAME OVER"};
  // One byte is one glyph here, hence the escapes. "\xC7" is a literal of its own because the "a"
  // after it would be read as another hex digit.
  const std::vector<std::string> samples = {
      "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789",
      "The quick brown fox jumps over the lazy dog. (42% & #7: $5 @ 3/4?)",
      "\xC7" "a d\xE9j\xE0 vu: \xD6lf\xE4sser, se\xF1or! \xBFQu\xE9 pas\xF3? \xA9 1998 \xA3\xA5 \xB1\xB5\xB0"};
  constexpr int kGap = 60;
  constexpr int kLineHeight = kCellHeight + 10;
  const int textTop = kMargin + gridRows * kSpecimenRow + kMargin / 2;
  Canvas canvas(2 * kMargin + kColumns * kCellWidth, textTop + int(1 + samples.size()) * kLineHeight + kMargin);

  for (int index = 0; index < kGlyphCount; ++index) {
    const CompiledGlyph& g = font.glyphs[index];
    const int cellX = kMargin + (index % kColumns) * kCellWidth;
    const int cellY = kMargin + (index / kColumns) * kSpecimenRow;
    // A glyph 20 pixels wide is drawn 60 wide and gets 28 on either side.
    const int glyphX = cellX + (kCellWidth - int(g.width) * kScale) / 2;
    canvas.fill(glyphX, cellY, int(g.width) * kScale, int(g.height) * kScale, kAdvanceBox);
    drawGlyph(canvas, font, g, glyphX, cellY, kScale, kTextColour);
    const std::string label = std::to_string(g.byte);
    drawText(canvas, font, label, cellX + (kCellWidth - kLabelScale * textWidth(font, label)) / 2,
             cellY + kScale * kCellHeight + 4, kLabelScale, kLabelColour);
  }

  int x = kMargin;
  for (const std::string& text : gameTexts) {
    drawText(canvas, font, text, x, textTop, 1, kTextColour);
    x += textWidth(font, text) + kGap;
  }
  for (size_t i = 0; i < samples.size(); ++i)
    drawText(canvas, font, samples[i], kMargin, textTop + int(i + 1) * kLineHeight, 1, kTextColour);
  return canvas.savePng(path);
}

}  // namespace fontc
