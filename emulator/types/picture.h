// A decoded image record as the screen draws it: its pixels, and where each row's runs
// of opaque and of clear pixels lie, found once when it is decoded, so that a blended
// draw copies the first as they are and skips the second (what source-over gives them).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "emulator/types/image.h"

namespace emu {

struct Picture {
  struct Run {
    int begin, end;  // pixels [begin, end) of one row, all opaque or all clear
    bool opaque;
  };
  // Runs shorter than this are left to the pixel-by-pixel blend.
  static constexpr int kShortestRun = 8;

  Image image;
  std::vector<Run> runs;         // row by row, left to right
  std::vector<size_t> rowStart;  // row y's runs: runs[rowStart[y]] up to rowStart[y + 1]

  explicit Picture(Image decoded) : image(std::move(decoded)) {
    rowStart.reserve(size_t(image.height) + 1);
    for (int y = 0; y < image.height; ++y) {
      rowStart.push_back(runs.size());
      findRuns(&image.at(0, y), image.width);
    }
    rowStart.push_back(runs.size());
  }

 private:
  static bool opaque(uint32_t pixel) { return pixel >= 0xFF000000u; }
  // Eight opaque pixels: the alpha bytes of four pairs stay set in the AND of all four.
  static bool eightOpaque(const uint32_t* p) {
    constexpr uint64_t kPairAlphas = 0xFF000000FF000000u;
    uint64_t pairs[4];
    std::memcpy(pairs, p, sizeof pairs);
    return (pairs[0] & pairs[1] & pairs[2] & pairs[3] & kPairAlphas) == kPairAlphas;
  }
  void findRuns(const uint32_t* row, int width) {
    int x = 0;
    while (x < width) {
      const int begin = x;
      if (opaque(row[x])) {
        while (x + 8 <= width && eightOpaque(row + x)) x += 8;
        while (x < width && opaque(row[x])) ++x;
      } else if (row[x] >> 24 == 0) {
        while (x < width && row[x] >> 24 == 0) ++x;
      } else {
        ++x;  // a translucent pixel: blended on its own
        continue;
      }
      if (x - begin >= kShortestRun) runs.push_back({begin, x, opaque(row[begin])});
    }
  }
};

}  // namespace emu
