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

// A partly covered pixel at blend factor 1.0: what FM_AlphaBlendRGB gives then, since
// the factor leaves every shifted sum (0 to 255) as it is. Red and blue share one
// product: each component's sum stays below 2^16, so neither reaches the other.
inline uint32_t BlendAtUnitFactor(uint32_t a, uint32_t fg, uint32_t bg) {
  const uint32_t na = 255 - a;
  const uint32_t redBlue = ((bg & 0xFF00FFu) * na + (fg & 0xFF00FFu) * a) >> 8 & 0xFF00FFu;
  const uint32_t green = ((bg & 0xFF00u) * na + (fg & 0xFF00u) * a) >> 8 & 0xFF00u;
  return redBlue | green;
}

// Eight coverage bytes of 0 at once: about four in five of a glyph's pixels are empty.
inline bool EightEmpty(const uint8_t* coverage) {
  uint64_t eight;
  memcpy(&eight, coverage, sizeof eight);
  return eight == 0;
}

// The covered pixels of every glyph of the last font drawn, found once, so that painting
// visits only them: each is its row, column and coverage, (r << 16 | c << 8 | a), a
// glyph's in storage order from coveredStart[its index] on. A font's glyphs and bitmap
// are constant data: what was found holds for as long as the same font is drawn.
constexpr uint32_t kMaxCoveredPixels = 24576;  // Display_Dots_20 has 18,323
uint32_t covered[kMaxCoveredPixels];
uint32_t coveredStart[kGlyphCount + 1];
const FontData* coveredFont = nullptr;
const uint8_t* coveredBitmap = nullptr;

// Whether `covered` holds the font's pixels: made for it when it does not yet, unless
// the font has more covered pixels than it holds, or a glyph above 255 x 255.
bool IndexCoveredPixels(const FontData* font) {
  if (coveredFont == font && coveredBitmap == font->bitmap) return true;
  coveredFont = nullptr;
  uint32_t count = 0;
  for (int g = 0; g < kGlyphCount; ++g) {
    const GlyphEntry& glyph = font->glyphs[g];
    if (glyph.width > 255 || glyph.height > 255) return false;
    coveredStart[g] = count;
    const uint8_t* coverage = font->bitmap + glyph.offset;
    for (uint32_t r = 0; r < glyph.height; ++r) {
      for (uint32_t c = 0; c < glyph.width; ++c, ++coverage) {
        if (*coverage == 0) continue;
        if (count == kMaxCoveredPixels) return false;
        covered[count++] = r << 16 | c << 8 | *coverage;
      }
    }
  }
  coveredStart[kGlyphCount] = count;
  coveredFont = font;
  coveredBitmap = font->bitmap;
  return true;
}

// Calls paint(pixel, a) for every glyph pixel of `copy` with coverage a above 0, in
// storage order; `box` is a block `stride` pixels wide saved from the screen.
template <class Paint>
void ForEachCoveredPixel(uint32_t* box, uint32_t stride, const char* copy, const FontData* font, Paint paint) {
  const bool indexed = IndexCoveredPixels(font);
  uint32_t column = 0;
  for (const char* p = copy; *p != 0; ++p) {
    const uint8_t byte = static_cast<uint8_t>(*p);
    if (!FM_isValidCharacter(byte)) continue;
    const uint8_t index = FM_CharToIndex(byte);
    const GlyphEntry& glyph = font->glyphs[index];
    if (indexed) {
      uint32_t* origin = box + column;
      for (uint32_t i = coveredStart[index]; i < coveredStart[index + 1]; ++i) {
        const uint32_t pixel = covered[i];
        paint(origin + (pixel >> 16) * stride + (pixel >> 8 & 0xFF), pixel & 0xFF);
      }
      column += glyph.width;
      continue;
    }
    const uint8_t* coverage = font->bitmap + glyph.offset;
    for (uint32_t r = 0; r < glyph.height; ++r, coverage += glyph.width) {
      uint32_t* row = box + r * stride + column;
      uint32_t j = 0;
      while (j < glyph.width) {
        if (j + 8 <= glyph.width && EightEmpty(coverage + j)) {
          j += 8;
          continue;
        }
        if (const uint32_t a = coverage[j]) paint(row + j, a);
        ++j;
      }
    }
    column += glyph.width;
  }
}

// Paints the glyphs of `copy` into `box`. With an opaque background every partly
// covered pixel lies over the bar, so AlphaLUT holds its colour, gathered here into
// whole words; over a transparent one each pixel is blended with what the screen held,
// remembering the last blend for runs of equal pixels where the factor needs floats.
void PaintGlyphs(uint32_t* box, uint32_t stride, const char* copy, const FontData* font,
                 uint32_t fgColour, bool opaque, float k) {
  const uint32_t textAlpha = fgColour & 0xFF000000u;
  if (opaque) {
    uint32_t colour[256];
    for (uint32_t a = 0; a < 255; ++a) {
      colour[a] = textAlpha | static_cast<uint32_t>(AlphaLUT[a][0]) << 16 |
                  static_cast<uint32_t>(AlphaLUT[a][1]) << 8 | AlphaLUT[a][2];
    }
    colour[255] = fgColour;
    ForEachCoveredPixel(box, stride, copy, font, [&](uint32_t* pixel, uint32_t a) { *pixel = colour[a]; });
  } else if (k == 1.0f) {
    ForEachCoveredPixel(box, stride, copy, font, [&](uint32_t* pixel, uint32_t a) {
      *pixel = a == 255 ? fgColour : textAlpha | BlendAtUnitFactor(a, fgColour, *pixel);
    });
  } else {
    uint32_t memoCoverage = 0;
    uint32_t memoPixel = 0;
    uint32_t memoResult = 0;
    ForEachCoveredPixel(box, stride, copy, font, [&](uint32_t* pixel, uint32_t a) {
      if (a == 255) {
        *pixel = fgColour;
        return;
      }
      if (a != memoCoverage || *pixel != memoPixel) {
        memoCoverage = a;
        memoPixel = *pixel;
        memoResult = textAlpha | FM_AlphaBlendRGB(a, fgColour, *pixel, k);
      }
      *pixel = memoResult;
    });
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
