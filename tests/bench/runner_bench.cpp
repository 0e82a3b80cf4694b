// The headless runner's own costs: a whole won level-2 game as `receiver-emu run
// --virtual-clock --script` plays it, in seconds and ticks per second; an event line;
// a saved screen.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>

#include "emulator/frontends/headless/json_events.h"
#include "emulator/frontends/headless/run.h"
#include "emulator/frontends/headless/screenshot.h"
#include "tests/support/plugin_test.h"

namespace plimbo::bench {
namespace {

// Event lines counted and dropped; whether the win sound was among them.
class WinWatch : public std::streambuf {
 public:
  bool won() const { return won_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (std::string_view(s, size_t(n)).find("\"win.wav\"") != std::string_view::npos) won_ = true;
    return n;
  }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }

 private:
  bool won_ = false;
};

// The ticks a script lets the receiver run.
uint64_t scriptTicks(const std::filesystem::path& script) {
  std::ifstream in(script);
  uint64_t ticks = 0;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("wait ")) ticks += std::stoul(line.substr(5));
  return ticks;
}

void BM_Level2Game(benchmark::State& state) {
  emu::headless::RunOptions options;
  options.plugin = test::plimboPluginPath();
  options.script = PLIMBO_LEVEL2_SCRIPT;
  options.virtualClock = true;
  std::ostringstream errors;
  for (auto _ : state) {
    WinWatch watch;
    std::ostream events(&watch);
    if (emu::headless::runPlugin(options, events, errors) != emu::headless::kExitDone || !watch.won()) {
      state.SkipWithError(("the level-2 game was not won: " + errors.str()).c_str());
      return;
    }
  }
  state.counters["ticks_per_second"] =
      benchmark::Counter(double(scriptTicks(PLIMBO_LEVEL2_SCRIPT)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Level2Game)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_EventLine(benchmark::State& state) {
  std::ostringstream out;
  emu::headless::JsonEventWriter writer(out, [] { return 123456u; });
  const std::string text = "Allocation of 4096 bytes failed \xE9t\xE9 \"quoted\"\n";
  for (auto _ : state) {
    writer.onPrint(text);
    if (out.tellp() > (1 << 20)) out.str({});
  }
}
BENCHMARK(BM_EventLine);

// A screen like the game's: a flat background, large flat panels, a soft gradient.
emu::Image boardLikeScreen() {
  emu::Image screen(720, 576, 0xFF101010);
  for (int y = 60; y < 520; ++y) {
    for (int x = 195; x < 525; ++x) {
      const uint32_t shade = static_cast<uint32_t>(0x30 + (y - 60) / 8);
      screen.at(x, y) = (x < 360) == (y < 290) ? 0xFF000000 | shade << 16 | 0x1000 : 0xFF202020 | shade;
    }
  }
  return screen;
}

void BM_SaveScreenshot(benchmark::State& state) {
  const emu::Image screen = boardLikeScreen();
  std::string folder = (std::filesystem::temp_directory_path() / "headless-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path file = std::filesystem::path(folder) / "shot.png";
  std::string error;
  for (auto _ : state) {
    if (!emu::headless::saveScreenshot(screen, file, error)) state.SkipWithError(error.c_str());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveScreenshot)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plimbo::bench
