// The game's costs in the PC receiver: an idle event when nothing is due, against an
// empty handler in the same slot, and one frame of a button's light.
#include <benchmark/benchmark.h>

#include "emulator/core/receiver.h"
#include "tests/support/plugin_test.h"

namespace {

uint32_t EmptyHandler(uint32_t, uint32_t, uint32_t) { return 0; }

// The started game after its first idle event: the channel is stopped and the attract
// cycle's deadline lies 300 ticks ahead, so the clock standing still nothing falls due.
bool StartIdleGame(emu::Receiver& receiver, benchmark::State& state) {
  emu::Expected<int32_t> started = receiver.start(plimbo::test::plimboPluginPath());
  if (!started || *started != 1) {
    state.SkipWithError("Plimbo.tap did not start");
    return false;
  }
  receiver.advance(1);
  receiver.idle();
  return true;
}

void IdleEvents(emu::Receiver& receiver, benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(receiver.idle());
}

void BM_GameIdleNothingDue(benchmark::State& state) {
  emu::Receiver receiver;
  if (!StartIdleGame(receiver, state)) return;
  IdleEvents(receiver, state);
}
BENCHMARK(BM_GameIdleNothingDue);

void BM_EmptyHandlerIdle(benchmark::State& state) {
  emu::Receiver receiver;
  if (!StartIdleGame(receiver, state)) return;
  receiver.firmware().setEventHandler(EmptyHandler);
  IdleEvents(receiver, state);
}
BENCHMARK(BM_EmptyHandlerIdle);

// One frame: the fully lit button, the score and the switch drawn over it, three syncs.
void BM_LightButtonFrame(benchmark::State& state) {
  emu::Receiver receiver;
  if (!StartIdleGame(receiver, state)) return;
  auto* light = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>(receiver.symbol("LightButton"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(light(0, 1, 0));
  }
}
BENCHMARK(BM_LightButtonFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
