// Bitmap fonts with one coverage byte per pixel, their metrics, and string drawing: the
// text library a plug-in links (receiver_text), with its one font, Display_Dots_20.
// Compiles as C and as C++.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GlyphEntry {
  uint32_t width;   // also the advance: the next glyph starts this many pixels on
  uint32_t height;  // rows
  uint32_t offset;  // of the glyph's first coverage byte in the font's bitmap
} GlyphEntry;

enum { kGlyphCount = 191 };  // the printable bytes of ISO 8859-1

typedef struct FontData {
  const uint8_t* bitmap;  // null: the font is absent
  GlyphEntry glyphs[kGlyphCount];
} FontData;

extern const FontData Display_Dots_20_FontData;
extern const uint8_t Display_Dots_20_Bitmap[];

// What FM_PutString does with a text wider than its room: cut at the end, cut at the end
// and mark the cut with "...", or cut at the start and begin with "...".
enum TruncationMode { TruncateEnd = 0, TruncateEndEllipsis = 1, TruncateStartEllipsis = 2 };
// Where a narrower text sits between x and maxX.
enum Alignment { AlignLeft = 0, AlignCentre = 1, AlignRight = 2 };

// Metrics. Widths and heights in pixels of a text in a font; a byte is drawable when
// FM_isValidCharacter says so, and FM_CharToIndex gives its glyph.
uint32_t FM_isValidCharacter(uint32_t c);
uint8_t FM_CharToIndex(uint32_t c);
uint32_t FM_GetStringWidth(const char* text, const FontData* font);
uint32_t FM_GetStringHeight(const char* text, const FontData* font);

// Drawing. FM_PutString draws one line into a region, its top at row y, between column x
// and column maxX (exclusive; held to the region's width): `truncation` and `alignment`
// above say how it is fitted. fgColour and bgColour are 0xAARRGGBB; a background with a
// non-zero alpha is filled first (the box from x to maxX, the line's height plus one),
// one with alpha 0 leaves what is under the text. Bytes are ISO 8859-1; at most 255 of
// them are drawn; bytes the font has no glyph for take no room. The text is copied, and
// drawn through TAP_Osd_SaveBox/RestoreBox: nothing is drawn when that memory cannot be
// had. FM_PutStringAA scales the glyphs' coverage by blendFactor (1.0: as drawn).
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

#ifdef __cplusplus
}  // extern "C"
#endif
