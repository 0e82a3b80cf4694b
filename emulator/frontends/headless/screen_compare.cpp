/*
 * Decodes both PNG files into memory and walks them together, building a difference picture and a
 * running count as it goes. The picture reaches disk, through saveScreenshot, just when some pixel
 * differed. Failures travel as an Error, so the caller can tell them from the text that describes
 * a difference.
 */
#include "emulator/frontends/headless/screen_compare.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "emulator/frontends/headless/screenshot.h"
#include "emulator/types/image.h"

namespace emu::headless {
namespace {

// stb_image allocates with malloc by default, so its pixels go back through free, not delete.
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

struct Picture {
  std::unique_ptr<unsigned char, FreeDeleter> rgba;
  int width = 0, height = 0;
};

Expected<Picture> load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in || bytes.empty()) return Error{"cannot read '" + file.string() + "'"};
  Picture picture;
  int channels = 0;
  // The final 4 has stb_image deliver four channels whatever the file holds; compareScreens steps
  // 4 bytes a pixel and relies on it. `channels` gets the file's own count, unused here.
  picture.rgba.reset(stbi_load_from_memory(bytes.data(), int(bytes.size()), &picture.width, &picture.height,
                                           &channels, 4));
  if (!picture.rgba) return Error{"cannot read '" + file.string() + "': " + stbi_failure_reason()};
  return picture;
}

}  // namespace

Expected<std::string> compareScreens(const std::filesystem::path& baselineFile, const std::filesystem::path& shotFile,
                                     const std::filesystem::path& differenceFile) {
  Expected<Picture> baseline = load(baselineFile), shot = load(shotFile);
  if (!baseline) return Error{baseline.error()};
  if (!shot) return Error{shot.error()};
  const int w = baseline->width, h = baseline->height;
  // Equal sizes let one offset index both buffers below; without this the smaller one would be
  // read past its end.
  if (shot->width != w || shot->height != h) {
    return Error{shotFile.string() + " is " + std::to_string(shot->width) + "x" + std::to_string(shot->height) +
                 ", its baseline " + std::to_string(w) + "x" + std::to_string(h)};
  }
  Image difference(w, h);
  long differing = 0;
  // The box starts inside out, so the first differing pixel sets all four sides. Both corners are
  // inclusive: a lone difference at 3,5 reads "3,5 to 3,5".
  int left = w, top = h, right = -1, bottom = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
      const unsigned char* a = baseline->rgba.get() + at;
      if (std::memcmp(a, shot->rgba.get() + at, 4) == 0) {
        // The three colours add up to at most 765, so grey runs from 32 for black to 95 for white;
        // alpha does not count.
        const uint32_t grey = 32u + (a[0] + a[1] + a[2]) / 12u;
        difference.at(x, y) = 0xFF000000u | grey << 16 | grey << 8 | grey;
      } else {
        ++differing;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
        difference.at(x, y) = 0xFFFF00FFu;
      }
    }
  }
  if (differing == 0) return std::string();
  std::string error;
  if (!saveScreenshot(difference, differenceFile, error)) return Error{error};
  return shotFile.string() + ": " + std::to_string(differing) + " pixels differ from " + baselineFile.string() +
         ", in the box " + std::to_string(left) + "," + std::to_string(top) + " to " + std::to_string(right) + "," +
         std::to_string(bottom) + "; see " + differenceFile.string();
}

}  // namespace emu::headless
