// The game's costs in the PC receiver, set up as the headless runner sets it up: an idle
// event in the cheapest state and between two lights of the attract display, against an
// empty handler in the same slot; a button's light frame; and a published frame with the
// compose a front end that shows it pays, against a plain copy of a frame.
#include <benchmark/benchmark.h>

#include <cstring>

#include "tests/bench/bench_receiver.h"

namespace plimbo::bench {
namespace {

uint32_t EmptyHandler(uint32_t, uint32_t, uint32_t) { return 0; }

// The started game with the clock standing at `tick`, every tick before it run.
std::unique_ptr<BenchReceiver> GameAt(benchmark::State& state, uint32_t tick) {
  std::unique_ptr<BenchReceiver> receiver = BenchReceiver::make(state);
  if (!receiver || !receiver->start(state)) return nullptr;
  while ((*receiver)->now() < tick) (*receiver)->tick();
  return receiver;
}

void IdleEvents(benchmark::State& state, std::unique_ptr<BenchReceiver> receiver, bool emptyHandler) {
  if (!receiver) return;
  if (emptyHandler) (*receiver)->firmware().setEventHandler(EmptyHandler);
  for (auto _ : state) benchmark::DoNotOptimize((*receiver)->idle());
}

// The first idle event armed the attract display 300 ticks ahead: nothing is due.
void BM_IdleNothingDue(benchmark::State& state) { IdleEvents(state, GameAt(state, 1), false); }
// Tick 350: the first light (301 to 321) is over, the next comes at 401.
void BM_IdleBetweenAttractLights(benchmark::State& state) { IdleEvents(state, GameAt(state, 350), false); }
void BM_IdleEmptyHandler(benchmark::State& state) { IdleEvents(state, GameAt(state, 1), true); }
BENCHMARK(BM_IdleNothingDue);
BENCHMARK(BM_IdleBetweenAttractLights);
BENCHMARK(BM_IdleEmptyHandler);

// One frame of a light: the fully lit button, the score and the switch over it, three syncs.
void BM_LightButtonFrame(benchmark::State& state) {
  std::unique_ptr<BenchReceiver> receiver = GameAt(state, 1);
  if (!receiver) return;
  auto* light = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>((*receiver)->symbol("LightButton"));
  for (auto _ : state) benchmark::DoNotOptimize(light(0, 1, 0));
}
BENCHMARK(BM_LightButtonFrame)->Unit(benchmark::kMicrosecond);

// A front end that shows every frame it hears of.
struct ShowingFrontEnd : emu::EventSink {
  emu::Receiver* receiver = nullptr;
  uint32_t seen = 0;
  void onEvent(emu::Event event) override {
    if (std::holds_alternative<emu::event::Sync>(event.body)) seen ^= receiver->frame().at(250, 250);
  }
};

// The game's board published: one sync and the frame composed for the front end.
void BM_PublishedFrame(benchmark::State& state) {
  std::unique_ptr<BenchReceiver> receiver = GameAt(state, 1);
  if (!receiver) return;
  ShowingFrontEnd frontEnd;
  frontEnd.receiver = &**receiver;
  (*receiver)->setSink(&frontEnd);
  for (auto _ : state) TAP_Osd_Sync();
  benchmark::DoNotOptimize(frontEnd.seen);
  (*receiver)->setSink(nullptr);
}
BENCHMARK(BM_PublishedFrame)->Unit(benchmark::kMicrosecond);

// The anchor: a whole 720x576 frame copied once.
void BM_FrameCopy(benchmark::State& state) {
  emu::Image screen(720, 576, 0xFF101010), frame(720, 576);
  for (auto _ : state) {
    std::memcpy(frame.pixels.data(), screen.pixels.data(), frame.pixels.size() * 4);
    benchmark::DoNotOptimize(frame.pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace plimbo::bench
