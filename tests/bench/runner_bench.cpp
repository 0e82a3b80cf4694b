// The headless runner's own costs: a whole won level-2 game played by `receiver-emu run
// --virtual-clock --script` in a process of its own, its events written to /dev/null,
// in processor seconds (its own and the system's for it) and ticks per second; an event
// line; a saved screen.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/frontends/common/json_events.h"
#include "emulator/frontends/headless/screenshot.h"
#include "tests/support/plugin_test.h"

namespace plimbo::bench {
namespace {

// The ticks a script lets the receiver run.
uint64_t scriptTicks(const std::filesystem::path& script) {
  std::ifstream in(script);
  uint64_t ticks = 0;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("wait ")) ticks += std::stoul(line.substr(5));
  return ticks;
}

// One run of receiver-emu: whether it ended well and how much processor time it took.
struct ChildRun {
  bool done = false;
  double seconds = 0;
};

ChildRun runReceiver(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ChildRun run;
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return run;
  run.done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  return run;
}

void BM_Level2Game(benchmark::State& state) {
  const std::vector<std::string> command = {PLIMBO_RECEIVER_EMU, "run", test::plimboPluginPath().string(),
                                            "--virtual-clock", "--script", PLIMBO_LEVEL2_SCRIPT};
  for (auto _ : state) {
    const ChildRun run = runReceiver(command);
    if (!run.done) {
      state.SkipWithError("receiver-emu did not play the level-2 game to its end");
      return;
    }
    state.SetIterationTime(run.seconds);
  }
  state.counters["ticks_per_second"] =
      benchmark::Counter(double(scriptTicks(PLIMBO_LEVEL2_SCRIPT)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Level2Game)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EventLine(benchmark::State& state) {
  const emu::Event event{123456u, emu::event::Print{"Allocation of 4096 bytes failed \xE9t\xE9 \"quoted\"\n"}};
  for (auto _ : state) benchmark::DoNotOptimize(emu::frontends::jsonLine(event));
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
