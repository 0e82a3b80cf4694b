// Which bytes the font can draw, where their glyphs are, and how much room a text takes.
#include "text/font.h"

uint32_t FM_isValidCharacter(uint32_t c) {
  // Only the low byte counts, so a negative char widened to 32 bits is judged as the byte it came
  // from.
  const uint32_t byte = c & 0xFF;
  return (byte >= 32 && byte <= 126) || byte >= 160 ? 1 : 0;
}

// The two printable ranges are packed without a gap: 32 to 126 give 0 to 94, and 160 to 255 give
// 95 to 190, filling the kGlyphCount entries.
uint8_t FM_CharToIndex(uint32_t c) {
  const uint32_t byte = c & 0xFF;
  if (byte >= 32 && byte <= 126) return static_cast<uint8_t>(byte - 32);
  if (byte >= 160) return static_cast<uint8_t>(byte - 65);
  // This is also the index of the space, so callers test FM_isValidCharacter first.
  return 0;
}

static bool Measurable(const char* text, const FontData* font) {
  return text != nullptr && text[0] != 0 && font != nullptr && font->bitmap != nullptr;
}

uint32_t FM_GetStringWidth(const char* text, const FontData* font) {
  if (!Measurable(text, font)) return 0;
  uint32_t width = 0;
  for (const char* p = text; *p != 0; ++p) {
    const uint8_t byte = static_cast<uint8_t>(*p);
    if (FM_isValidCharacter(byte)) width += font->glyphs[FM_CharToIndex(byte)].width;
  }
  return width;
}

// The tallest drawable glyph decides; a text with none gives 0.
uint32_t FM_GetStringHeight(const char* text, const FontData* font) {
  if (!Measurable(text, font)) return 0;
  uint32_t height = 0;
  for (const char* p = text; *p != 0; ++p) {
    const uint8_t byte = static_cast<uint8_t>(*p);
    if (!FM_isValidCharacter(byte)) continue;
    const uint32_t h = font->glyphs[FM_CharToIndex(byte)].height;
    if (h > height) height = h;
  }
  return height;
}
