#include "board.h"

#include <cmath>
#include <cstring>

#include "label_font.h"
#include "shapes.h"

namespace art {
namespace {

constexpr int kSamples = 4;  // per pixel, along each axis

struct Colour {
  double r = 0, g = 0, b = 0;
  Colour operator*(double k) const { return {r * k, g * k, b * k}; }
  Colour operator+(Colour o) const { return {r + o.r, g + o.g, b + o.b}; }
};
Colour mix(Colour a, Colour b, double t) { return a * (1 - t) + b * t; }
Colour grey(double v) { return {v, v, v}; }

// Soft coverage of one sample by a shape at signed distance d (pixels).
double coverage(double d) { return clamp01(0.5 - d * kSamples); }

// ---------------------------------------------------------------- light
// One light, above and to the top left; heights are in pixels.

struct Normal {
  double x, y, z;
};
constexpr double kLx = -0.48, kLy = -0.58, kLz = 0.66;

Normal normalFromSlope(double gx, double gy) {
  const double len = std::sqrt(gx * gx + gy * gy + 1);
  return {-gx / len, -gy / len, 1 / len};
}
// 1 on a flat surface, more on slopes that face the light, less on those that face away.
double diffuse(const Normal& n) { return std::max(0.0, (n.x * kLx + n.y * kLy + n.z * kLz) / kLz); }
double specular(const Normal& n, double power) {
  const double ll = std::sqrt(kLx * kLx + kLy * kLy + kLz * kLz);
  const double hx = kLx / ll, hy = kLy / ll, hz = kLz / ll + 1;
  const double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
  return std::pow(std::max(0.0, (n.x * hx + n.y * hy + n.z * hz) / hl), power);
}

template <class Height>
Normal normalOf(Height height, Vec2 p) {
  constexpr double e = 0.25;
  const double gx = (height(p + Vec2{e, 0}) - height(p - Vec2{e, 0})) / (2 * e);
  const double gy = (height(p + Vec2{0, e}) - height(p - Vec2{0, e})) / (2 * e);
  return normalFromSlope(gx, gy);
}

// A rounded edge: 0 at the outline, rising to 1 at `width` inside.
double edgeProfile(double inside, double width) {
  const double t = clamp01(inside / width);
  return 1 - (1 - t) * (1 - t);
}

// ---------------------------------------------------------------- geometry (board pixels)

constexpr Vec2 kHub{166.5, 234.5};  // centre of the panel between the keys
constexpr double kPanelRadius = 66, kKeyCutRadius = 72;
constexpr Box kBody{0.5, 0.5, kBoardWidth - 0.5, kBoardHeight - 0.5};
constexpr Box kWindow{140, 245, 192, 291};  // the LED window: 4 pixels of glass around both score cells
constexpr Box kPlate{kSwitchX - kBoardX, kSwitchY - kBoardY, kSwitchX - kBoardX + kSwitchWidth,
                     kSwitchY - kBoardY + kSwitchHeight};
// The slot the knob slides in: its 1-pixel rim lies just outside every knob position.
constexpr Box kSlot{kPlate.x0 + 3, kPlate.y0 + 3, kPlate.x0 + 35, kPlate.y0 + 17};
constexpr double kLevelDotY = kPlate.y0 - 4.5;
constexpr const char* kMakersMark = "PLIMBO";
constexpr int kMarkScale = 2;
constexpr double kMarkY = 186;

Box keyBox(int key) {
  return {double(kKeyX[key]), double(kKeyY[key]), double(kKeyX[key] + kKeyWidth), double(kKeyY[key] + kKeyHeight)};
}
double keyDistance(int key, Vec2 p) {
  return roundedSubtract(roundedBox(p, keyBox(key).inset(2.5), 20), circle(p, kHub, kKeyCutRadius), 9);
}
int nearestKey(Vec2 p) {
  const bool top = p.y < kHub.y;
  return p.x < kHub.x ? (top ? 3 : 2) : (top ? 0 : 1);
}
double panelDistance(Vec2 p) { return circle(p, kHub, kPanelRadius); }

// ---------------------------------------------------------------- colours

constexpr Colour kBodyTop{0.155, 0.157, 0.172}, kBodyBottom{0.098, 0.099, 0.110};
constexpr Colour kWellFloor{0.035, 0.035, 0.040};
constexpr Colour kPanelColour{0.085, 0.086, 0.094};
constexpr Colour kMetal{0.56, 0.57, 0.60};
constexpr Colour kSlotColour{0.045, 0.045, 0.050};
constexpr Colour kGlassTop{0.085, 0.020, 0.018}, kGlassBottom{0.050, 0.011, 0.010};
constexpr Colour kSegmentOff{0.165, 0.034, 0.028};
constexpr Colour kSegmentOn{1.0, 0.13, 0.07}, kSegmentHot{1.0, 0.62, 0.48};

struct KeyColours {
  Colour rest, half, full, core;
};
// Button order: red, blue, yellow, green.
constexpr KeyColours kKeyColours[kKeyCount] = {
    {{0.56, 0.035, 0.045}, {0.93, 0.16, 0.14}, {1.0, 0.36, 0.28}, {1.0, 0.80, 0.72}},
    {{0.030, 0.110, 0.52}, {0.16, 0.40, 0.98}, {0.36, 0.62, 1.0}, {0.80, 0.92, 1.0}},
    {{0.80, 0.58, 0.02}, {1.0, 0.85, 0.18}, {1.0, 0.93, 0.42}, {1.0, 1.0, 0.84}},
    {{0.020, 0.40, 0.095}, {0.14, 0.80, 0.28}, {0.38, 1.0, 0.50}, {0.84, 1.0, 0.86}},
};

// ---------------------------------------------------------------- the parts

// The keys and the panel sit in wells moulded into the body; 0 on the body, 1 on a well's floor.
double wellDepth(Vec2 p) {
  const double keyWell = edgeProfile(5 - keyDistance(nearestKey(p), p), 3);
  const double panelWell = edgeProfile(4 - panelDistance(p), 3);
  return std::max(keyWell, panelWell);
}
double bodyHeight(Vec2 p) { return 6 * edgeProfile(-roundedBox(p, kBody, 40), 13) - 4 * wellDepth(p); }

Colour bodySurface(Vec2 p) {
  const Normal n = normalOf(bodyHeight, p);
  const double depth = wellDepth(p);
  Colour c = mix(mix(kBodyTop, kBodyBottom, p.y / kBoardHeight), kWellFloor, depth);
  c = c * diffuse(n) + grey(0.10 * specular(n, 18));
  // The keys and the panel stand out of the body and shade it below and to the right.
  const int key = nearestKey(p);
  const double keyShade = 1 - smoothstep(-2, 5, keyDistance(key, p - Vec2{2.5, 3.5}));
  const double panelShade = 1 - smoothstep(-3, 6, panelDistance(p - Vec2{2.5, 3.5}));
  const double nearKey = 1 - smoothstep(0, 4, keyDistance(key, p));
  return c * (1 - 0.55 * std::max({keyShade, panelShade, nearKey * 0.6}));
}

// How far in towards the middle of a key's face: 1 at its centre, 0 at about its outline
// and below 0 beyond. A smooth bowl, so that light and glow have no creases.
double keyFace(int key, Vec2 p) {
  const Box box = keyBox(key);
  Vec2 c = box.centre();
  c = c + (c - kHub) * 0.12;  // the scoop around the panel moves the face's middle outwards
  const double u = (p.x - c.x) / (kKeyWidth * 0.55), v = (p.y - c.y) / (kKeyHeight * 0.55);
  return 1 - (u * u + v * v);
}

// A soft sheen on the upper left of a key's face, where the light is mirrored.
double gloss(int key, Vec2 p) {
  const Box box = keyBox(key);
  const double u = (p.x - (box.x0 + kKeyWidth * 0.32)) / (kKeyWidth * 0.30);
  const double v = (p.y - (box.y0 + kKeyHeight * 0.26)) / (kKeyHeight * 0.24);
  return 0.05 * (1 - smoothstep(0, 1, u * u + v * v));
}

Colour keySurface(int key, Vec2 p, Light light) {
  auto height = [key](Vec2 q) { return 5 * edgeProfile(-keyDistance(key, q), 9) + 4 * keyFace(key, q); };
  const Normal n = normalOf(height, p);
  const double face = clamp01(keyFace(key, p));
  const KeyColours& k = kKeyColours[key];
  switch (light) {
    case Light::Rest:
      return k.rest * diffuse(n) + grey(0.30 * specular(n, 40) + gloss(key, p));
    case Light::Half:
      return mix(k.rest, k.half, 0.55 + 0.45 * smoothstep(0, 0.75, face)) * (0.45 + 0.55 * diffuse(n)) +
             grey(0.28 * specular(n, 40) + gloss(key, p));
    case Light::Full:
      break;
  }
  // Fully lit, the key glows from within: a hot core fading to a bright rim.
  const Colour glow = mix(k.full, k.core, smoothstep(0.1, 0.95, face));
  return glow * (0.82 + 0.18 * diffuse(n)) + grey(0.18 * specular(n, 40));
}

double panelHeight(Vec2 q) {
  double h = 4 * edgeProfile(-panelDistance(q), 5);
  h -= 2 * edgeProfile(-roundedBox(q, kWindow, 4), 2.5);    // the LED window is set in
  h += 1.5 * edgeProfile(-roundedBox(q, kPlate, 3), 1.5);  // the switch plate stands on it
  return h;
}

Colour panelSurface(Vec2 p, const Normal& n) {
  Colour c = kPanelColour * (1.05 - 0.2 * (p.y - kHub.y + kPanelRadius) / (2 * kPanelRadius));
  return c * diffuse(n) + grey(0.12 * specular(n, 24));
}

// The seven segments a..g of a cell whose top left is (0, 0), slanted like an LED display.
bool segmentLit(int digit, int segment) {
  static constexpr uint8_t kPatterns[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  return digit >= 0 && (kPatterns[digit] >> segment & 1);
}
double segmentDistance(int segment, Vec2 q) {
  constexpr double left = 5.5, right = 16.5, top = 5, middle = 19, bottom = 33, gap = 1.9, half = 1.6;
  const Vec2 p{q.x + (q.y - middle) * 0.06, q.y};
  const Vec2 ends[7][2] = {
      {{left + gap, top}, {right - gap, top}},           {{right, top + gap}, {right, middle - gap}},
      {{right, middle + gap}, {right, bottom - gap}},    {{left + gap, bottom}, {right - gap, bottom}},
      {{left, middle + gap}, {left, bottom - gap}},      {{left, top + gap}, {left, middle - gap}},
      {{left + gap, middle}, {right - gap, middle}},
  };
  return segmentBar(p, ends[segment][0], ends[segment][1], half);
}

Colour digitCell(Vec2 q, int digit, Colour glass) {
  Colour c = glass;
  double glow = 0;
  for (int s = 0; s < 7; ++s) {
    const double d = segmentDistance(s, q);
    if (segmentLit(digit, s)) {
      const Colour lit = mix(kSegmentOn, kSegmentHot, smoothstep(-0.4, -1.5, d));
      c = mix(c, lit, coverage(d));
      glow = std::max(glow, 1 - smoothstep(0, 2.4, d));
    } else {
      c = mix(c, kSegmentOff, coverage(d));
    }
  }
  return c + kSegmentOn * (0.35 * glow * glow);
}

// The name moulded into the panel: raised letters, lit on their upper left edges and
// casting a shadow to the lower right.
Colour makersMark(Vec2 p, Colour panel) {
  const double x0 = kHub.x - labelWidth(kMakersMark, kMarkScale) / 2.0;
  auto raised = [x0](Vec2 q) {
    const double u = (q.x - x0) / kMarkScale, v = (q.y - kMarkY) / kMarkScale;
    if (u < 0 || v < 0) return false;
    const int cell = int(u) / kGlyphAdvance, col = int(u) % kGlyphAdvance;
    return cell < int(std::strlen(kMakersMark)) && glyphPixel(kMakersMark[cell], col, int(v));
  };
  const bool in = raised(p), litEdge = !raised(p - Vec2{0.8, 0.8}), shadowed = raised(p - Vec2{1.2, 1.2});
  if (in) return litEdge ? grey(0.30) : (raised(p + Vec2{0.8, 0.8}) ? grey(0.17) : grey(0.10));
  return shadowed ? panel * 0.45 : panel;
}

Colour switchPlate(Vec2 p, const Normal& n) {
  if (kSlot.contains(p)) {
    // The rim is shaded like the inside of a groove lit from the top left.
    if (p.y < kSlot.y0 + 1 || p.x < kSlot.x0 + 1) return kSlotColour * 0.4;
    if (p.y >= kSlot.y1 - 1 || p.x >= kSlot.x1 - 1) return kSlotColour * 1.8 + grey(0.02);
    return kSlotColour;
  }
  const double t = (p.y - kPlate.y0) / (kPlate.y1 - kPlate.y0);
  return mix(kMetal * 1.15, kMetal * 0.72, t) * diffuse(n) + grey(0.25 * specular(n, 20));
}

struct Sample {
  Colour colour;
  double alpha;
};

Sample shade(Vec2 p, const BoardState& state) {
  const double body = coverage(roundedBox(p, kBody, 40));
  if (body <= 0) return {{}, 0};
  Colour c = bodySurface(p);

  const int key = nearestKey(p);
  const double keyCover = coverage(keyDistance(key, p));
  if (keyCover > 0) c = mix(c, keySurface(key, p, state.litKey == key ? state.light : Light::Rest), keyCover);

  const double panelCover = coverage(panelDistance(p));
  if (panelCover > 0) {
    const Normal n = normalOf(panelHeight, p);
    Colour panel = panelSurface(p, n);
    const double windowCover = coverage(roundedBox(p, kWindow, 4));
    if (windowCover > 0) {
      const double t = (p.y - kWindow.y0) / (kWindow.y1 - kWindow.y0);
      Colour glass = mix(kGlassTop, kGlassBottom, t);
      for (int cell = 0; cell < 2; ++cell) {
        const Vec2 q = p - Vec2{double(kDigitX[cell] - kBoardX), double(kDigitY - kBoardY)};
        if (q.x >= 0 && q.x < kDigitWidth && q.y >= 0 && q.y < kDigitHeight)
          glass = digitCell(q, cell == 0 ? state.tensDigit : -1, glass);
      }
      // Only the window's bevel is shaded, so a cell reads the same in either place.
      const double bevel = 0.5 + 0.5 * smoothstep(0, 2.5, -roundedBox(p, kWindow, 4));
      panel = mix(panel, glass * (bevel * diffuse(n)), windowCover);
    }
    const double plateCover = coverage(roundedBox(p, kPlate, 3));
    if (plateCover > 0) panel = mix(panel, switchPlate(p, n), plateCover);
    panel = makersMark(p, panel);
    for (int level = 0; level < 3; ++level) {
      const Vec2 dot{kKnobX[level] - kBoardX + kKnobSize / 2.0, kLevelDotY};
      panel = mix(panel, grey(0.62), coverage(circle(p, dot, 1.3)));
    }
    c = mix(c, panel, panelCover);
  }
  return {c, body};
}

Sample shadeKnob(Vec2 p) {
  const Box knob{0.7, 0.7, kKnobSize - 0.7, kKnobSize - 0.7};
  const double d = roundedBox(p, knob, 2.4);
  const double cover = coverage(d);
  if (cover <= 0) return {kSlotColour, 1};
  auto height = [&knob](Vec2 q) { return 2.5 * edgeProfile(-roundedBox(q, knob, 2.4), 3); };
  const Normal n = normalOf(height, p);
  Colour c = grey(0.74) * diffuse(n) + grey(0.35 * specular(n, 30));
  // Three grip grooves across the cap, each with its lit lower edge.
  for (double gx : {4.0, 6.0, 8.0}) {
    if (p.y > 3 && p.y < 9) {
      if (std::abs(p.x - gx) < 0.45) c = c * 0.55;
      else if (p.x - gx >= 0.45 && p.x - gx < 0.95) c = c * 1.15;
    }
  }
  return {mix(kSlotColour, c, cover), 1};
}

uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255)); }

template <class Shade>
Picture render(int x, int y, int w, int h, Shade shadeAt) {
  Picture out(w, h);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      Colour sum;
      double alpha = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Vec2 p{x + i + (sx + 0.5) / kSamples, y + j + (sy + 0.5) / kSamples};
          const Sample s = shadeAt(p);
          sum = sum + s.colour * s.alpha;
          alpha += s.alpha;
        }
      }
      Rgba8& px = out.at(i, j);
      if (alpha > 0) {
        const Colour c = sum * (1 / alpha);
        px = {toByte(c.r), toByte(c.g), toByte(c.b), toByte(alpha / (kSamples * kSamples))};
      }
    }
  }
  return out;
}

}  // namespace

Picture renderBoard(const BoardState& state, int x, int y, int w, int h) {
  return render(x, y, w, h, [&state](Vec2 p) { return shade(p, state); });
}

Picture renderKnob() { return render(0, 0, kKnobSize, kKnobSize, shadeKnob); }

}  // namespace art
