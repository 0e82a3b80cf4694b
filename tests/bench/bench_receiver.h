// The receiver every benchmark measures: set up as `receiver-emu run --virtual-clock`
// sets it up (a scratch copy of the default disk, the virtual clock, no call log).
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "emulator/core/receiver.h"
#include "emulator/frontends/common/scratch_disk.h"

namespace plimbo::bench {

class BenchReceiver {
 public:
  // Nothing, and the benchmark skipped with the reason, when the disk cannot be copied.
  static std::unique_ptr<BenchReceiver> make(benchmark::State& state);

  emu::Receiver& operator*() { return *receiver_; }
  emu::Receiver* operator->() { return receiver_.get(); }

  // Loads (start: and starts) the game; false, with the benchmark skipped, on failure.
  bool load(benchmark::State& state);
  bool start(benchmark::State& state);

 private:
  explicit BenchReceiver(emu::frontends::ScratchDisk disk);
  emu::frontends::ScratchDisk disk_;
  std::unique_ptr<emu::Receiver> receiver_;
};

}  // namespace plimbo::bench
