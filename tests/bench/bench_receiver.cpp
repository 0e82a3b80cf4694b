/*
 * Puts a receiver on its own scratch copy of the default disk and runs the plug-in in it. `make`
 * comes first, then `load` or `start`. A failure marks the benchmark as skipped and comes back as
 * null or false, so the caller has just to return.
 */
#include "tests/bench/bench_receiver.h"

#include <string>

#include "tests/support/plugin_test.h"

namespace plimbo::bench {

std::unique_ptr<BenchReceiver> BenchReceiver::make(benchmark::State& state) {
  std::string error;
  std::optional<emu::frontends::ScratchDisk> disk =
      emu::frontends::ScratchDisk::copyOf(emu::frontends::defaultDiskFolder(), error);
  if (!disk) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  return std::unique_ptr<BenchReceiver>(new BenchReceiver(std::move(*disk)));
}

BenchReceiver::BenchReceiver(emu::frontends::ScratchDisk disk) : disk_(std::move(disk)) {
  emu::Settings settings;
  settings.virtualClock = true;
  // Read from the member, since the parameter has been moved from. `disk_` is declared before
  // `receiver_`, so it outlives the receiver.
  settings.diskRoot = disk_.root();
  receiver_ = std::make_unique<emu::Receiver>(settings);  // with no call log, as the runner
}

bool BenchReceiver::load(benchmark::State& state) {
  if (emu::Status loaded = receiver_->load(test::plimboPluginPath()); !loaded) {
    state.SkipWithError(loaded.error().c_str());
    return false;
  }
  return true;
}

bool BenchReceiver::start(benchmark::State& state) {
  emu::Expected<int32_t> started = receiver_->start(test::plimboPluginPath());
  if (!started || *started != 1) {
    state.SkipWithError(started ? "TAP_Main did not return 1" : started.error().c_str());
    return false;
  }
  return true;
}

}  // namespace plimbo::bench
