/*
 * Turns 32-bit pixels into a layout byte, a palette where the layout has one, then each row behind
 * its filter byte. filtersBy picks the filters that layOut takes, given the same pixels, width and
 * layout. Both get their rows from rawRows and filtered, so costs are measured on the bytes later
 * written. The layout's numeric value doubles as the filter's step.
 */
#include "tools/png2gd/gd_layout_writer.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace plimbo::gd {

namespace {

// Each row's bytes before filtering.
std::vector<std::vector<uint8_t>> rawRows(std::span<const uint32_t> pixels, int width, Layout layout,
                                          const std::vector<uint32_t>& palette) {
  // Maps each colour to its place in the palette, which must hold every pixel's colour, since at()
  // throws for one it lacks.
  std::unordered_map<uint32_t, uint8_t> index;
  for (size_t i = 0; i < palette.size(); ++i) index.emplace(palette[i], uint8_t(i));
  const size_t height = pixels.size() / size_t(width);
  std::vector<std::vector<uint8_t>> rows(height);
  for (size_t y = 0; y < height; ++y) {
    std::vector<uint8_t>& row = rows[y];
    row.reserve(size_t(width) * layout);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[y * size_t(width) + size_t(x)];
      if (layout == emu::gd::kPalette) {
        row.push_back(index.at(p));
      } else {
        // Lowest byte first: 0xFF102030 gives 30 20 10, with FF after them in the alpha layout.
        row.insert(row.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
        if (layout == emu::gd::kAlpha) row.push_back(uint8_t(p >> 24));
      }
    }
  }
  return rows;
}

// Subtracts the unfiltered neighbour, not earlier output, and wraps modulo 256: 4 after 250 is
// stored as 10. The first pixel of a row under kSub and the first row under kUp have no neighbour
// and stay unchanged.
std::vector<uint8_t> filtered(const std::vector<uint8_t>& row, const std::vector<uint8_t>* above, Filter filter,
                              size_t step) {
  std::vector<uint8_t> out(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    uint8_t before = 0;
    if (filter == emu::gd::kSub && i >= step) before = row[i - step];
    if (filter == emu::gd::kUp && above) before = (*above)[i];
    out[i] = uint8_t(row[i] - before);
  }
  return out;
}

}  // namespace

std::optional<std::vector<uint32_t>> paletteOf(std::span<const uint32_t> pixels) {
  std::vector<uint32_t> palette;
  std::unordered_map<uint32_t, bool> seen;
  for (uint32_t p : pixels) {
    if (!seen.emplace(p, true).second) continue;
    if (palette.size() == emu::gd::kMaxColours) return std::nullopt;
    palette.push_back(p);
  }
  return palette;
}

bool opaque(std::span<const uint32_t> pixels) {
  return std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p >> 24 == 0xFF; });
}

std::optional<std::vector<uint8_t>> layOut(std::span<const uint32_t> pixels, int width, Layout layout,
                                           std::span<const Filter> filters) {
  std::vector<uint32_t> palette;
  if (layout == emu::gd::kPalette) {
    std::optional<std::vector<uint32_t>> colours = paletteOf(pixels);
    // An empty picture has no colours, which the count less one written below could not express.
    if (!colours || colours->empty()) return std::nullopt;
    palette = std::move(*colours);
  }
  if (layout == emu::gd::kOpaque && !opaque(pixels)) return std::nullopt;
  const std::vector<std::vector<uint8_t>> rows = rawRows(pixels, width, layout, palette);
  if (filters.size() != rows.size()) return std::nullopt;

  std::vector<uint8_t> out{layout};
  if (layout == emu::gd::kPalette) {
    // Count less one, so that even 256 colours would fit a byte, as 255.
    out.push_back(uint8_t(palette.size() - 1));
    for (uint32_t c : palette) out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
  }
  for (size_t y = 0; y < rows.size(); ++y) {
    out.push_back(filters[y]);
    const std::vector<uint8_t> row = filtered(rows[y], y ? &rows[y - 1] : nullptr, filters[y], layout);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<Filter> filtersBy(std::span<const uint32_t> pixels, int width, Layout layout, const FilterCost& cost) {
  constexpr size_t kRowsBefore = 3;
  std::vector<uint32_t> palette;
  if (layout == emu::gd::kPalette) palette = paletteOf(pixels).value_or(std::vector<uint32_t>{});
  const std::vector<std::vector<uint8_t>> rows = rawRows(pixels, width, layout, palette);
  std::vector<Filter> filters;
  std::vector<std::vector<uint8_t>> chosen;  // each row's filtered bytes
  for (size_t y = 0; y < rows.size(); ++y) {
    std::vector<uint8_t> before;
    // The window is the filtered bytes of up to three rows: row 5 sees rows 2 to 4, row 1 only row
    // 0.
    for (size_t k = y > kRowsBefore ? y - kRowsBefore : 0; k < y; ++k) before.insert(before.end(), chosen[k].begin(), chosen[k].end());
    Filter best = emu::gd::kNone;
    std::vector<uint8_t> bestRow;
    size_t bestCost = SIZE_MAX;
    for (Filter f : {emu::gd::kNone, emu::gd::kSub, emu::gd::kUp}) {
      std::vector<uint8_t> row = filtered(rows[y], y ? &rows[y - 1] : nullptr, f, layout);
      const size_t c = cost(before, row);
      // Strictly less, so a tie keeps the filter tried earlier: kNone before kSub before kUp.
      if (c < bestCost) best = f, bestCost = c, bestRow = std::move(row);
    }
    filters.push_back(best);
    chosen.push_back(std::move(bestRow));
  }
  return filters;
}

size_t differenceSum(std::span<const uint8_t>, std::span<const uint8_t> row) {
  size_t sum = 0;
  // 0xFF reads as -1 and costs 1, while 0x80 costs 128, so small steps up and down are equally
  // cheap.
  for (uint8_t b : row) sum += size_t(std::abs(int(int8_t(b))));
  return sum;
}

}  // namespace plimbo::gd
