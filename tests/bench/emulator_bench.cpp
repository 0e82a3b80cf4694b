// The PC receiver's hot paths: decoding and drawing an image record, delivering an
// event through the task's slot, and composing a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/core/receiver.h"
#include "tests/support/gd_payload.h"
#include "tests/support/plugin_test.h"

namespace {

constexpr int kWidth = 332, kHeight = 470;  // the size of the board image

// A board-like picture: smooth shading, flat areas and a soft transparent edge.
std::vector<uint8_t> boardStream() {
  std::vector<uint32_t> pixels;
  pixels.reserve(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int edge = std::min(std::min(x, kWidth - 1 - x), std::min(y, kHeight - 1 - y));
      uint32_t alpha = edge >= 8 ? 255 : edge * 32;
      bool flat = (x / 40 + y / 40) % 3 == 0;
      uint32_t r = flat ? 200 : x * 255 / kWidth, g = flat ? 30 : y * 255 / kHeight, b = flat ? 30 : 90;
      pixels.push_back(alpha << 24 | r << 16 | g << 8 | b);
    }
  }
  return plimbo::test::gdPayload(pixels);
}

void BM_PutGd(benchmark::State& state) {
  emu::Receiver receiver;
  std::vector<uint8_t> stream = boardStream();
  GdRecord gd{1, 0, 1, 2, stream.data(), uint32_t(kWidth * kHeight * 4), kWidth, kHeight};
  uint16_t region = TAP_Osd_Create(0, 0, 720, 576, 0, 2);
  for (auto _ : state) {
    TAP_Osd_PutGd(region, 194, 53, &gd, int32_t(state.range(0)));
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.counters["stream_bytes"] = double(stream.size());
}
BENCHMARK(BM_PutGd)->Arg(0)->Arg(1)->ArgName("blend");

// The game's board image: a constant record of the loaded plug-in, decoded once and kept.
void BM_PutGdKept(benchmark::State& state) {
  emu::Receiver receiver;
  if (emu::Status loaded = receiver.load(plimbo::test::plimboPluginPath()); !loaded) {
    state.SkipWithError(loaded.error().c_str());
    return;
  }
  auto* board = static_cast<const GdRecord*>(receiver.symbol("_murviGd"));
  if (!board) {
    state.SkipWithError("the plug-in has no _murviGd");
    return;
  }
  uint16_t region = TAP_Osd_Create(0, 0, 720, 576, 0, 2);
  for (auto _ : state) {
    TAP_Osd_PutGd(region, 194, 53, board, int32_t(state.range(0)));
  }
  state.SetItemsProcessed(state.iterations() * board->width * board->height);
  state.SetLabel(std::to_string(board->width) + "x" + std::to_string(board->height));
}
BENCHMARK(BM_PutGdKept)->Arg(0)->Arg(1)->ArgName("blend");

// The floor for PutGd: the same pixels copied into the region row by row.
void BM_PlainCopy(benchmark::State& state) {
  emu::Image source(kWidth, kHeight, 0xFF336699), target(720, 576);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) std::memcpy(&target.at(194, 53 + y), &source.at(0, y), kWidth * 4);
    benchmark::DoNotOptimize(target.pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PlainCopy);

uint32_t emptyHandler(uint32_t, uint32_t, uint32_t) { return 0; }

void BM_IdleEvent(benchmark::State& state) {
  emu::Receiver receiver;
  if (emu::Status loaded = receiver.load(plimbo::test::plimboPluginPath()); !loaded) {
    state.SkipWithError(loaded.error().c_str());
    return;
  }
  _tapTask[receiver.settings().taskIndex].eventHandler = emptyHandler;
  for (auto _ : state) benchmark::DoNotOptimize(receiver.idle());
}
BENCHMARK(BM_IdleEvent);

// A front end that takes every frame and looks at one pixel of it.
struct FrameTaker : emu::Listener {
  explicit FrameTaker(emu::Receiver& receiver) : receiver(receiver) {}
  void onSync() override { seen ^= receiver.frame().at(250, 250); }
  emu::Receiver& receiver;
  uint32_t seen = 0;
};

void BM_SyncFrame(benchmark::State& state) {
  emu::Receiver receiver;
  FrameTaker frontEnd(receiver);
  receiver.setListener(&frontEnd);
  uint16_t board = TAP_Osd_Create(0, 0, 720, 576, 0, 2);
  TAP_Osd_FillBox(board, 0, 0, 720, 576, 0xFF101010);
  TAP_Osd_FillBox(board, 200, 200, 100, 100, 0x80FF0000);
  for (auto _ : state) {
    TAP_Osd_Sync();
  }
  benchmark::DoNotOptimize(frontEnd.seen);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyncFrame);

}  // namespace
