// What drawing text costs the receiver, per pixel of the box under the text, against a
// plain blend of every glyph pixel that uses neither the blend memo nor the colour table.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "receiver/tap.h"
#include "tests/support/plugin_test.h"
#include "text/font.h"

namespace {

using PutStringFn = void(uint16_t, uint32_t, uint32_t, uint32_t, const char*, uint32_t, uint32_t,
                         const FontData*, uint8_t, uint8_t);
using BlendRGBFn = uint32_t(uint32_t, uint32_t, uint32_t, float);
using WidthFn = uint32_t(const char*, const FontData*);

constexpr uint32_t kText = 0xFFE6E6FA;
constexpr const char* kPrompt = "PRESS OK TO START";
constexpr const char* kLongText = "The quick brown fox jumps over the lazy dog";  // 700 pixels

struct PluginPath : plimbo::test::PluginTest {
  static std::filesystem::path get() { return pluginPath(); }
};

// A receiver with the plug-in loaded, the game's board on the screen, and the text
// operations found by name.
class Bench {
 public:
  Bench() {
    disk_ = std::filesystem::temp_directory_path() / ("plimbo-text-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(disk_);
    emu::Settings settings;
    settings.diskRoot = disk_;
    receiver_ = std::make_unique<emu::Receiver>(settings);
    if (!receiver_->load(PluginPath::get())) std::abort();
    putString = reinterpret_cast<PutStringFn*>(receiver_->symbol("FM_PutString"));
    blendRGB = reinterpret_cast<BlendRGBFn*>(receiver_->symbol("FM_AlphaBlendRGB"));
    width = reinterpret_cast<WidthFn*>(receiver_->symbol("FM_GetStringWidth"));
    font = static_cast<const FontData*>(receiver_->symbol("Display_Dots_20_FontData"));
    const auto* board = static_cast<const GdRecord*>(receiver_->symbol("_murviGd"));
    if (!putString || !blendRGB || !width || !font) std::abort();
    region = TAP_Osd_Create(0, 0, 720, 576, 0, 2);
    TAP_Osd_FillBox(region, 0, 0, 720, 576, 0xFF101010);
    if (board) TAP_Osd_PutGd(region, 194, 53, board, 1);  // where the game puts it
  }
  ~Bench() {
    receiver_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(disk_, ignored);
  }

  // Keeps what is under a box, so that every run draws over the same pixels.
  std::vector<uint32_t> keep(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<uint32_t> pixels(size_t(w) * h);
    (void)receiver_->screen().save(region, {x, y, w, h}, pixels.data());
    return pixels;
  }
  void put(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels) {
    (void)receiver_->screen().restore(region, {x, y, w, h}, pixels.data());
  }

  // The baseline: the same box, saved and restored the same way, but every glyph pixel
  // blended on its own with no memo, no table and no shortcut for full coverage.
  void plainPutString(uint32_t x0, uint32_t y, const char* text, uint32_t bar, uint32_t barX, uint32_t barW) {
    const uint32_t w = width(text, font), h = 30;
    if (bar >> 24) TAP_Osd_FillBox(region, barX, y, barW, h + 1, bar);
    uint32_t* box = TAP_Osd_SaveBox(region, x0, y, w + 1, h + 1);
    uint32_t column = 0;
    for (const char* p = text; *p; ++p) {
      const uint8_t byte = static_cast<uint8_t>(*p);
      const GlyphEntry& g = font->glyphs[byte <= 126 ? byte - 32 : byte - 65];
      const uint8_t* coverage = font->bitmap + g.offset;
      for (uint32_t r = 0; r < g.height; ++r)
        for (uint32_t j = 0; j < g.width; ++j) {
          uint32_t& pixel = box[r * (w + 1) + column + j];
          pixel = (kText & 0xFF000000) | blendRGB(*coverage++, kText, pixel, 1.0f);
        }
      column += g.width;
    }
    TAP_Osd_RestoreBox(region, x0, y, w + 1, h + 1, box);
    TAP_MemFree(box);
  }

  PutStringFn* putString = nullptr;
  BlendRGBFn* blendRGB = nullptr;
  WidthFn* width = nullptr;
  const FontData* font = nullptr;
  uint16_t region = 0;

 private:
  std::filesystem::path disk_;
  std::unique_ptr<emu::Receiver> receiver_;
};

struct Scene {
  const char* text;
  uint32_t x, y, maxX, background;
};
constexpr Scene kPromptOverBoard{kPrompt, 0, 520, 720, 0};
constexpr Scene kLongOnBar{kLongText, 10, 300, 719, 0xFF000080};

void run(benchmark::State& state, const Scene& scene, bool plain) {
  Bench bench;
  const uint32_t w = bench.width(scene.text, bench.font);
  const uint32_t room = scene.maxX - scene.x;
  const uint32_t x0 = scene.background ? scene.x : scene.x + (room - w) / 2;
  const uint32_t barW = scene.maxX - scene.x;
  const auto below = bench.keep(scene.x, scene.y, barW + 1, 31);
  for (auto _ : state) {
    state.PauseTiming();
    bench.put(scene.x, scene.y, barW + 1, 31, below);
    state.ResumeTiming();
    if (plain)
      bench.plainPutString(x0, scene.y, scene.text, scene.background, scene.x, barW);
    else
      bench.putString(bench.region, scene.x, scene.y, scene.maxX, scene.text, kText, scene.background, bench.font,
                      TruncateEnd, scene.background ? AlignLeft : AlignCentre);
  }
  const double boxPixels = double(w + 1) * 31;
  state.counters["box_pixels"] = boxPixels;
  state.counters["per_box_pixel"] =
      benchmark::Counter(boxPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PromptOverBoard(benchmark::State& state) { run(state, kPromptOverBoard, false); }
void BM_PromptOverBoardPlainBlend(benchmark::State& state) { run(state, kPromptOverBoard, true); }
void BM_LongTextOnBar(benchmark::State& state) { run(state, kLongOnBar, false); }
void BM_LongTextOnBarPlainBlend(benchmark::State& state) { run(state, kLongOnBar, true); }

BENCHMARK(BM_PromptOverBoard);
BENCHMARK(BM_PromptOverBoardPlainBlend);
BENCHMARK(BM_LongTextOnBar);
BENCHMARK(BM_LongTextOnBarPlainBlend);

}  // namespace
