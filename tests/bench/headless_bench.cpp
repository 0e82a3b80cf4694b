// The headless runner's own costs per event line and per saved screen.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "emulator/frontends/headless/json_events.h"
#include "emulator/frontends/headless/screenshot.h"

namespace {

void BM_EventLine(benchmark::State& state) {
  std::ostringstream out;
  emu::headless::JsonEventWriter writer(out, [] { return 123456u; });
  // A lone \xE9 byte is not valid UTF-8, and JSON needs the quotes and the newline escaped, so
  // this text cannot be copied through as it stands.
  const std::string text = "Allocation of 4096 bytes failed \xE9t\xE9 \"quoted\"\n";
  for (auto _ : state) {
    writer.onPrint(text);
    // Past 1 MiB the text is dropped, which also puts tellp() back to 0, so memory stays bounded
    // however many iterations run.
    if (out.tellp() > (1 << 20)) out.str({});
  }
}
BENCHMARK(BM_EventLine);

// A screen like the game's: a flat background, large flat panels, a soft gradient.
emu::Image boardLikeScreen() {
  emu::Image screen(720, 576, 0xFF101010);
  for (int y = 60; y < 520; ++y) {
    for (int x = 195; x < 525; ++x) {
      // One step every 8 rows: 0x30 at y = 60, up to 0x69 at y = 519.
      const uint32_t shade = static_cast<uint32_t>(0x30 + (y - 60) / 8);
      // The two tests agree in the top left and bottom right quarters: (200, 60) gives 0xFF301000,
      // while (400, 60) gives 0xFF202030.
      screen.at(x, y) = (x < 360) == (y < 290) ? 0xFF000000 | shade << 16 | 0x1000 : 0xFF202020 | shade;
    }
  }
  return screen;
}

void BM_SaveScreenshot(benchmark::State& state) {
  const emu::Image screen = boardLikeScreen();
  std::string folder = (std::filesystem::temp_directory_path() / "headless-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so folder must be writable and afterwards holds the real
  // name.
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
