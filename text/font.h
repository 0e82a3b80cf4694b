// Bitmap fonts with one coverage byte per pixel, their metrics, and string drawing.
#pragma once

#include <stdint.h>

extern "C" {

struct GlyphEntry {
  uint32_t width;   // also the advance: the next glyph starts this many pixels on
  uint32_t height;  // rows
  uint32_t offset;  // of the glyph's first coverage byte in the font's bitmap
};

constexpr int kGlyphCount = 191;  // the printable bytes of ISO 8859-1

struct FontData {
  const uint8_t* bitmap;  // null: the font is absent
  GlyphEntry glyphs[kGlyphCount];
};

extern const FontData Display_Dots_20_FontData;
extern const uint8_t Display_Dots_20_Bitmap[];

enum TruncationMode : uint8_t { TruncateEnd = 0, TruncateEndEllipsis = 1, TruncateStartEllipsis = 2 };
enum Alignment : uint8_t { AlignLeft = 0, AlignCentre = 1, AlignRight = 2 };

// Metrics
uint32_t FM_isValidCharacter(uint32_t c);
uint8_t FM_CharToIndex(uint32_t c);
uint32_t FM_GetStringWidth(const char* text, const FontData* font);
uint32_t FM_GetStringHeight(const char* text, const FontData* font);

// Drawing
void FM_PutString(uint16_t region, uint32_t x, uint32_t y, uint32_t maxX, const char* text,
                  uint32_t fgColour, uint32_t bgColour, const FontData* font, uint8_t truncation,
                  uint8_t alignment);
void FM_PutStringAA(uint16_t region, uint32_t x, uint32_t y, uint32_t maxX, const char* text,
                    uint32_t fgColour, uint32_t bgColour, const FontData* font, uint8_t truncation,
                    uint8_t alignment, float blendFactor);
uint8_t FM_AlphaBlend(uint32_t a, uint32_t f, uint32_t b, float k);
uint32_t FM_AlphaBlendRGB(uint32_t a, uint32_t fgColour, uint32_t bgColour, float k);
void FM_InitAlphaLUT(uint32_t fgColour, uint32_t bgColour, float k);
extern uint8_t AlphaLUT[256][3];

// String edits used by truncation
void DeleteAt(char* s, int32_t pos, int32_t count);
void InsertAt(char* s, int32_t pos, const char* insertion);

}  // extern "C"
