// Colour arithmetic of anti-aliased text: one component, one colour, and the
// table an opaque background allows.
#include "text/font.h"

uint8_t AlphaLUT[256][3];

uint8_t FM_AlphaBlend(uint32_t a, uint32_t f, uint32_t b, float k) {
  a &= 0xFF;
  f &= 0xFF;
  b &= 0xFF;
  if (a == 0) return static_cast<uint8_t>(b);
  if (a == 255) return static_cast<uint8_t>(f);
  // Divides by 256, not 255: a partly covered pixel never reaches full strength.
  const uint32_t t = ((255 - a) * b + a * f) >> 8;
  const float v = static_cast<float>(t) * k;
  // Truncation toward zero keeps (-1, 256) in 0..255; anything else, NaN included,
  // saturates. Testing the float first keeps the conversion defined.
  if (!(v > -1.0f && v < 256.0f)) return 255;
  return static_cast<uint8_t>(static_cast<int32_t>(v));
}

uint32_t FM_AlphaBlendRGB(uint32_t a, uint32_t fgColour, uint32_t bgColour, float k) {
  const uint32_t red = FM_AlphaBlend(a, fgColour >> 16, bgColour >> 16, k);
  const uint32_t green = FM_AlphaBlend(a, fgColour >> 8, bgColour >> 8, k);
  const uint32_t blue = FM_AlphaBlend(a, fgColour, bgColour, k);
  return red << 16 | green << 8 | blue;
}

void FM_InitAlphaLUT(uint32_t fgColour, uint32_t bgColour, float k) {
  // Entry 255 stays as it is: full coverage takes the text colour without the table.
  for (uint32_t a = 0; a < 255; ++a) {
    AlphaLUT[a][0] = FM_AlphaBlend(a, fgColour >> 16, bgColour >> 16, k);
    AlphaLUT[a][1] = FM_AlphaBlend(a, fgColour >> 8, bgColour >> 8, k);
    AlphaLUT[a][2] = FM_AlphaBlend(a, fgColour, bgColour, k);
  }
}
