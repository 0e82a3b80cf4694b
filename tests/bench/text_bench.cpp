// What drawing text costs, per pixel of the box under it, against an inline integer
// blend of the covered pixels of the same box saved and restored the same way: the prompt
// over the board as the game draws it, and a long text on a bar.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "receiver/tap.h"
#include "tests/bench/bench_receiver.h"
#include "text/font.h"

namespace plimbo::bench {
namespace {

using PutStringFn = void(uint16_t, uint32_t, uint32_t, uint32_t, const char*, uint32_t, uint32_t,
                         const FontData*, uint8_t, uint8_t);
using WidthFn = uint32_t(const char*, const FontData*);

constexpr uint32_t kTextColour = 0xFFE6E6FA;
constexpr uint32_t kRows = 31;  // the box of any text of Display_Dots_20: 30 rows and one

struct Scene {
  const char* text;
  uint32_t x, y, maxX, background;
  uint8_t alignment;
};
// Both pass over what they painted before: the cost of neither depends on the pixels below.
constexpr Scene kPromptOverBoard{"PRESS OK TO START", 0, 520, 720, 0, AlignCentre};
constexpr Scene kTextOnBar{"The quick brown fox jumps over the lazy dog", 10, 300, 719, 0xFF000080, AlignLeft};

// The loaded game, its board on the screen as the game draws it, the font and the
// string drawing found by name.
struct TextScene {
  std::unique_ptr<BenchReceiver> receiver;
  PutStringFn* putString = nullptr;
  WidthFn* width = nullptr;
  const FontData* font = nullptr;
  uint16_t region = 0;

  explicit TextScene(benchmark::State& state) : receiver(BenchReceiver::make(state)) {
    if (!receiver || !receiver->load(state)) return;
    emu::Receiver& r = **receiver;
    putString = reinterpret_cast<PutStringFn*>(r.symbol("FM_PutString"));
    width = reinterpret_cast<WidthFn*>(r.symbol("FM_GetStringWidth"));
    font = static_cast<const FontData*>(r.symbol("Display_Dots_20_FontData"));
    const auto* board = static_cast<const GdRecord*>(r.symbol("_murviGd"));
    if (!putString || !width || !font || !board) {
      state.SkipWithError("the plug-in lacks the text operations or the board");
      font = nullptr;
      return;
    }
    region = TAP_Osd_Create(0, 0, 720, 576, 0, 2);
    TAP_Osd_FillBox(region, 0, 0, 720, 576, 0xFF101010);
    TAP_Osd_PutGd(region, 194, 53, board, 1);
  }
  bool ready() const { return font != nullptr; }
};

void perBoxPixel(benchmark::State& state, uint32_t boxWidth) {
  const double boxPixels = double(boxWidth) * kRows;
  state.counters["box_pixels"] = boxPixels;
  state.counters["per_box_pixel"] =
      benchmark::Counter(boxPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void drawText(benchmark::State& state, const Scene& scene) {
  TextScene s(state);
  if (!s.ready()) return;
  for (auto _ : state) {
    s.putString(s.region, scene.x, scene.y, scene.maxX, scene.text, kTextColour, scene.background, s.font,
                TruncateEnd, scene.alignment);
  }
  perBoxPixel(state, s.width(scene.text, s.font) + 1);
}

// The anchor: the same bar, box, save and restore, and every pixel of the box with some
// coverage blended inline in integers; a pixel the glyphs leave empty is skipped.
void inlineBlend(benchmark::State& state, const Scene& scene) {
  TextScene s(state);
  if (!s.ready()) return;
  const uint32_t regionWidth = 720, maxX = scene.maxX >= regionWidth ? regionWidth - 1 : scene.maxX;
  const uint32_t w = s.width(scene.text, s.font), boxW = w + 1;
  const uint32_t x0 = scene.alignment == AlignCentre ? scene.x + (maxX - scene.x - w) / 2 : scene.x;
  std::vector<uint8_t> coverage(size_t(boxW) * kRows, 0);
  uint32_t column = 0;
  for (const char* p = scene.text; *p; ++p) {
    const uint8_t byte = uint8_t(*p);
    const GlyphEntry& g = s.font->glyphs[byte <= 126 ? byte - 32 : byte - 65];
    for (uint32_t r = 0; r < g.height; ++r)
      std::memcpy(&coverage[r * boxW + column], s.font->bitmap + g.offset + r * g.width, g.width);
    column += g.width;
  }
  const uint32_t f = kTextColour, fr = f >> 16 & 0xFF, fg = f >> 8 & 0xFF, fb = f & 0xFF;
  for (auto _ : state) {
    if (scene.background >> 24) TAP_Osd_FillBox(s.region, scene.x, scene.y, maxX - scene.x, kRows, scene.background);
    uint32_t* box = TAP_Osd_SaveBox(s.region, x0, scene.y, boxW, kRows);
    for (size_t i = 0; i < coverage.size(); ++i) {
      const uint32_t a = coverage[i], na = 255 - a, b = box[i];
      if (a == 0) continue;
      const uint32_t r = (na * (b >> 16 & 0xFF) + a * fr) >> 8;
      const uint32_t g = (na * (b >> 8 & 0xFF) + a * fg) >> 8;
      const uint32_t bl = (na * (b & 0xFF) + a * fb) >> 8;
      box[i] = (f & 0xFF000000u) | r << 16 | g << 8 | bl;
    }
    TAP_Osd_RestoreBox(s.region, x0, scene.y, boxW, kRows, box);
    TAP_MemFree(box);
  }
  perBoxPixel(state, boxW);
}

void BM_PromptOverBoard(benchmark::State& state) { drawText(state, kPromptOverBoard); }
void BM_PromptOverBoardInlineBlend(benchmark::State& state) { inlineBlend(state, kPromptOverBoard); }
void BM_TextOnBar(benchmark::State& state) { drawText(state, kTextOnBar); }
void BM_TextOnBarInlineBlend(benchmark::State& state) { inlineBlend(state, kTextOnBar); }
BENCHMARK(BM_PromptOverBoard);
BENCHMARK(BM_PromptOverBoardInlineBlend);
BENCHMARK(BM_TextOnBar);
BENCHMARK(BM_TextOnBarInlineBlend);

}  // namespace
}  // namespace plimbo::bench
