// The sizes the benchmark table holds against their limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace plimbo::bench {

struct Bytes {
  uint64_t measured = 0, anchor = 0;
};

// The game's image payloads in this build's Plimbo.tap, against the same pictures as
// PNG files optimised by optipng -o7. Nothing when the plug-in does not load.
std::optional<Bytes> payloadsAgainstOptimisedPngs();

}  // namespace plimbo::bench
