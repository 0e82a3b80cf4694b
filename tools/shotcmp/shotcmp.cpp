// shotcmp BASELINE.png SHOT.png DIFFERENCE.png
//
// Compares a screenshot with its baseline pixel for pixel (all four channels). Equal:
// exit status 0 and nothing written. Different: one line with the count of differing
// pixels and the box around them, a difference picture (the baseline dimmed to grey, each
// differing pixel bright magenta) and exit status 1. A file that cannot be read, or two
// pictures of different sizes: exit status 2.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

struct Picture {
  std::unique_ptr<unsigned char, FreeDeleter> rgba;
  int width = 0, height = 0;
};

bool load(const char* file, Picture& picture) {
  int channels = 0;
  picture.rgba.reset(stbi_load(file, &picture.width, &picture.height, &channels, 4));
  if (!picture.rgba) std::fprintf(stderr, "shotcmp: cannot read %s: %s\n", file, stbi_failure_reason());
  return picture.rgba != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: shotcmp BASELINE.png SHOT.png DIFFERENCE.png\n", stderr);
    return 2;
  }
  Picture baseline, shot;
  if (!load(argv[1], baseline) || !load(argv[2], shot)) return 2;
  if (baseline.width != shot.width || baseline.height != shot.height) {
    std::fprintf(stderr, "shotcmp: %s is %dx%d, its baseline %s %dx%d\n", argv[2], shot.width, shot.height, argv[1],
                 baseline.width, baseline.height);
    return 2;
  }
  const int w = baseline.width, h = baseline.height;
  std::vector<unsigned char> difference(size_t(w) * size_t(h) * 4);
  long differing = 0;
  int left = w, top = h, right = -1, bottom = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
      const unsigned char* a = baseline.rgba.get() + at;
      const unsigned char* b = shot.rgba.get() + at;
      unsigned char* out = difference.data() + at;
      if (std::memcmp(a, b, 4) == 0) {
        const unsigned char grey = static_cast<unsigned char>(32 + (a[0] + a[1] + a[2]) / 12);
        out[0] = out[1] = out[2] = grey;
      } else {
        ++differing;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
        out[0] = 255, out[1] = 0, out[2] = 255;
      }
      out[3] = 255;
    }
  }
  if (differing == 0) return 0;
  std::printf("%s: %ld pixels differ from %s, in the box %d,%d to %d,%d; see %s\n", argv[2], differing, argv[1], left,
              top, right, bottom, argv[3]);
  if (!stbi_write_png(argv[3], w, h, 4, difference.data(), w * 4)) {
    std::fprintf(stderr, "shotcmp: cannot write %s\n", argv[3]);
    return 2;
  }
  return 1;
}
