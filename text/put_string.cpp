// One line of text into a screen region: fit it between two limits, cut it if it must,
// place it, and paint its glyphs into a saved copy of the box under it.
#include <string.h>

#include "firmware/fis.h"
#include "receiver/tap.h"
#include "text/font.h"

namespace {

constexpr uint32_t kTextLimit = 255;  // bytes of the caller's text that are kept
constexpr char kEllipsis[] = "...";
// The kept bytes, an ellipsis added after at least one byte was cut (so one more
// than needed), and the terminator.
constexpr uint32_t kCopySize = kTextLimit + sizeof(kEllipsis) - 1 + 1;

uint32_t GlyphWidth(uint8_t byte, const FontData* font) {
  return FM_isValidCharacter(byte) ? font->glyphs[FM_CharToIndex(byte)].width : 0;
}

// Cuts `copy` until it fits in `room` pixels, marking the cut with an ellipsis in the
// modes that ask for one. `width` is the copy's present width and becomes the new one.
// Returns false when not even the shortest cut fits. Undrawable bytes take no room and
// are removed like any other, so they never stop the loop early.
bool Truncate(char* copy, uint32_t* width, uint32_t room, uint8_t mode, const FontData* font) {
  uint32_t used = *width;
  if (mode != TruncateEnd) used += FM_GetStringWidth(kEllipsis, font);
  const int32_t length = static_cast<int32_t>(strlen(copy));
  if (mode == TruncateStartEllipsis) {
    for (int32_t i = 0; i < length; ++i) {
      used -= GlyphWidth(static_cast<uint8_t>(copy[i]), font);
      if (used <= room) {
        DeleteAt(copy, 0, i + 1);
        InsertAt(copy, 0, kEllipsis);
        *width = used;
        return true;
      }
    }
    return false;
  }
  for (int32_t i = length - 1; i >= 0; --i) {
    used -= GlyphWidth(static_cast<uint8_t>(copy[i]), font);
    copy[i] = 0;
    if (used <= room) {
      if (mode == TruncateEndEllipsis) strcat(copy, kEllipsis);
      *width = used;
      return true;
    }
  }
  return false;
}

// `width` never exceeds `room`, the columns from x up to the right limit.
uint32_t StartColumn(uint32_t x, uint32_t room, uint32_t width, uint8_t alignment) {
  if (alignment == AlignCentre) return x + (room - width) / 2;
  if (alignment == AlignRight) return x + room - width;
  return x;
}

// Paints the glyphs of `copy` into `box`, a block `stride` pixels wide saved from the
// screen. With an opaque background every partly covered pixel lies over the bar, so
// AlphaLUT holds its colour; over a transparent one each pixel is blended with what
// the screen held, remembering the last blend for runs of equal pixels.
void PaintGlyphs(uint32_t* box, uint32_t stride, const char* copy, const FontData* font,
                 uint32_t fgColour, bool opaque, float k) {
  const uint32_t textAlpha = fgColour & 0xFF000000u;
  uint32_t memoCoverage = 0;
  uint32_t memoPixel = 0;
  uint32_t memoResult = 0;
  uint32_t column = 0;
  for (const char* p = copy; *p != 0; ++p) {
    const uint8_t byte = static_cast<uint8_t>(*p);
    if (!FM_isValidCharacter(byte)) continue;
    const GlyphEntry& glyph = font->glyphs[FM_CharToIndex(byte)];
    const uint8_t* coverage = font->bitmap + glyph.offset;
    for (uint32_t r = 0; r < glyph.height; ++r) {
      uint32_t* pixel = box + r * stride + column;
      for (uint32_t j = 0; j < glyph.width; ++j, ++pixel) {
        const uint32_t a = *coverage++;
        if (a == 0) continue;
        if (a == 255) {
          *pixel = fgColour;
        } else if (opaque) {
          *pixel = textAlpha | static_cast<uint32_t>(AlphaLUT[a][0]) << 16 |
                   static_cast<uint32_t>(AlphaLUT[a][1]) << 8 | AlphaLUT[a][2];
        } else {
          if (a != memoCoverage || *pixel != memoPixel) {
            memoCoverage = a;
            memoPixel = *pixel;
            memoResult = textAlpha | FM_AlphaBlendRGB(a, fgColour, *pixel, k);
          }
          *pixel = memoResult;
        }
      }
    }
    column += glyph.width;
  }
}

}  // namespace

void FM_PutString(uint16_t region, uint32_t x, uint32_t y, uint32_t maxX, const char* text,
                  uint32_t fgColour, uint32_t bgColour, const FontData* font, uint8_t truncation,
                  uint8_t alignment) {
  FM_PutStringAA(region, x, y, maxX, text, fgColour, bgColour, font, truncation, alignment, 1.0f);
}

void FM_PutStringAA(uint16_t region, uint32_t x, uint32_t y, uint32_t maxX, const char* text,
                    uint32_t fgColour, uint32_t bgColour, const FontData* font, uint8_t truncation,
                    uint8_t alignment, float blendFactor) {
  if (text == nullptr || text[0] == 0 || font == nullptr || font->bitmap == nullptr || x >= maxX)
    return;
  const uint32_t regionWidth = GetOSDRegionWidth(region);
  if (regionWidth != 0 && maxX >= regionWidth) maxX = regionWidth - 1;

  // Limits that the clip has crossed fit nothing, not even an empty cut.
  if (x > maxX) return;

  char copy[kCopySize];
  strncpy(copy, text, kTextLimit + 1);
  copy[kTextLimit] = 0;

  // The text fits when x + width <= maxX. Compared as a width against the room left,
  // so that an x near the top of the range cannot wrap the sum round to a small end.
  const uint32_t room = maxX - x;
  uint32_t width = FM_GetStringWidth(copy, font);
  if (width > room) {
    if (truncation > TruncateStartEllipsis) return;
    if (!Truncate(copy, &width, room, truncation, font)) return;
  }
  const uint32_t height = FM_GetStringHeight(copy, font);
  const uint32_t x0 = StartColumn(x, room, width, alignment);

  const bool opaque = (bgColour & 0xFF000000u) != 0;
  if (opaque) {
    TAP_Osd_FillBox(region, x, y, maxX - x, height + 1, bgColour);
    FM_InitAlphaLUT(fgColour, bgColour, blendFactor);
  }
  uint32_t* box = TAP_Osd_SaveBox(region, x0, y, width + 1, height + 1);
  if (box == nullptr) return;
  PaintGlyphs(box, width + 1, copy, font, fgColour, opaque, blendFactor);
  TAP_Osd_RestoreBox(region, x0, y, width + 1, height + 1, box);
  TAP_MemFree(box);
}
