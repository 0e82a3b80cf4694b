// What one frame published to the page costs: the PNG encoding of real game screens and
// the bytes sent, beside the raw pixels (the anchor, BM_FrameCopy, copies them once).
#include <benchmark/benchmark.h>

#include <string>

#include "emulator/frontends/web/frame_store.h"
#include "emulator/frontends/web/png_encoder.h"
#include "tests/bench/bench_receiver.h"

namespace plimbo::bench {
namespace {

constexpr double kRawBytes = 720 * 576 * 4;

// Screen 0: the board with its prompt; 1: a button lit as a game starts; 2: the live
// picture after the plug-in has left.
void BM_FramePng(benchmark::State& state) {
  std::unique_ptr<BenchReceiver> receiver = BenchReceiver::make(state);
  if (!receiver || !receiver->start(state)) return;
  for (int i = 0; i < 10; ++i) (*receiver)->tick();
  if (state.range(0) == 1) {
    (*receiver)->key(0x1001E);  // OK: the first button of the sequence lights at once
    for (int i = 0; i < 3; ++i) (*receiver)->tick();
  } else if (state.range(0) == 2) {
    (*receiver)->key(0x10017);  // Exit
  }
  const emu::Image screen = (*receiver)->frame();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string png = emu::web::encodePng(screen);
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes_sent"] = double(bytes);
  state.counters["raw_over_sent"] = kRawBytes / double(bytes);
}
BENCHMARK(BM_FramePng)->Arg(0)->Arg(1)->Arg(2)->ArgName("screen")->Unit(benchmark::kMillisecond);

// What the page gets for most frames: the box in which a frame differs from the one
// before, found and encoded. Here the first light of a game after the board.
void BM_FrameChangePng(benchmark::State& state) {
  std::unique_ptr<BenchReceiver> receiver = BenchReceiver::make(state);
  if (!receiver || !receiver->start(state)) return;
  for (int i = 0; i < 10; ++i) (*receiver)->tick();
  const emu::Image board = (*receiver)->frame();
  (*receiver)->key(0x1001E);
  for (int i = 0; i < 3; ++i) (*receiver)->tick();
  const emu::Image lit = (*receiver)->frame();
  size_t bytes = 0;
  emu::web::Box box;
  for (auto _ : state) {
    emu::web::FrameStore frames;
    frames.publish(0, board);
    frames.publish(1, lit);
    bytes = frames.latest()->changePng().size();
    box = frames.latest()->change();
  }
  state.counters["bytes_sent"] = double(bytes);
  state.counters["box_pixels"] = double(box.width) * double(box.height);
}
BENCHMARK(BM_FrameChangePng)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plimbo::bench
