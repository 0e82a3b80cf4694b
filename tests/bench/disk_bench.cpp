// Folder operations against the depth of the folder: each costs time in proportion to
// the depth of its name, so a walk down N folders costs N^2 steps, no more.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "emulator/core/receiver.h"

namespace {

namespace fs = std::filesystem;

void BM_ChangeDirAtDepth(benchmark::State& state) {
  fs::path root = fs::temp_directory_path() / ("plimbo-bench-disk-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  std::string deep;
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int64_t i = 0; i < state.range(0); ++i) {
    mkdirat(fd, "folder", 0700);
    int next = openat(fd, "folder", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    deep += "/folder";
  }
  close(fd);
  emu::Settings settings;
  settings.diskRoot = root;
  emu::Receiver receiver(settings);
  for (auto _ : state) {
    benchmark::DoNotOptimize(TAP_Hdd_ChangeDir(deep.c_str()));
    benchmark::DoNotOptimize(TAP_Hdd_Exist("bottom.bin"));
  }
  state.SetComplexityN(state.range(0));
  fs::remove_all(root);
}
BENCHMARK(BM_ChangeDirAtDepth)->RangeMultiplier(4)->Range(16, 1024)->Complexity(benchmark::oN);

}  // namespace
