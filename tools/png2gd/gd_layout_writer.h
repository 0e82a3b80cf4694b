// Writes pictures in the layouts a compression-2 payload inflates to (gd_layout.h), for
// png2gd and for tests that need payloads of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "emulator/services/gd_layout.h"

namespace plimbo::gd {

using emu::gd::Filter;
using emu::gd::Layout;

// The picture's colours in the order they first appear, or nothing when it has more
// than a palette holds.
std::optional<std::vector<uint32_t>> paletteOf(std::span<const uint32_t> pixels);
bool opaque(std::span<const uint32_t> pixels);

// The bytes `pixels` (0xAARRGGBB, row by row, `width` a row) take in `layout`, each row
// behind its filter of `filters` (one a row). Nothing when the picture does not fit the
// layout: more colours than a palette holds, or a pixel that is not opaque.
std::optional<std::vector<uint8_t>> layOut(std::span<const uint32_t> pixels, int width, Layout layout,
                                           std::span<const Filter> filters);

// One filter a row, chosen from the top: the one for which `cost(before, row)` is least,
// `row` the row's filtered bytes and `before` those of the few rows above it, each
// behind the filter chosen for it.
using FilterCost = std::function<size_t(std::span<const uint8_t> before, std::span<const uint8_t> row)>;
std::vector<Filter> filtersBy(std::span<const uint32_t> pixels, int width, Layout layout, const FilterCost& cost);
// The cost that tends to leave the most repeats for a deflater: the row's bytes read as
// signed differences, added up.
size_t differenceSum(std::span<const uint8_t> before, std::span<const uint8_t> row);

}  // namespace plimbo::gd
