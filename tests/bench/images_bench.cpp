// What the receiver spends decoding images, per screen update: the game keeps no
// decoded copies, so every draw decodes its image's QOI stream afresh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

// Private copies under names of their own: the PC receiver in this program has its own.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define qoi_decode images_bench_qoi_decode
#define qoi_encode images_bench_qoi_encode
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

namespace {

struct Stream {
  std::vector<unsigned char> bytes;
  int pixels = 0;
};

// The image as png2gd puts it into the plug-in.
Stream encoded(const std::string& name) {
  const std::string path = std::string(PLIMBO_IMAGE_DIR) + "/" + name + ".png";
  int w = 0, h = 0, channels = 0;
  unsigned char* rgba = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (!rgba) std::abort();
  qoi_desc desc{unsigned(w), unsigned(h), 4, QOI_SRGB};
  int size = 0;
  auto* qoi = static_cast<unsigned char*>(qoi_encode(rgba, &desc, &size));
  Stream s{{qoi, qoi + size}, w * h};
  std::free(qoi);
  stbi_image_free(rgba);
  return s;
}

void decodeAll(benchmark::State& state, const std::vector<std::string>& names) {
  std::vector<Stream> streams;
  int pixels = 0;
  size_t bytes = 0;
  for (const std::string& n : names) {
    streams.push_back(encoded(n));
    pixels += streams.back().pixels;
    bytes += streams.back().bytes.size();
  }
  for (auto _ : state) {
    for (const Stream& s : streams) {
      qoi_desc desc{};
      void* out = qoi_decode(s.bytes.data(), int(s.bytes.size()), &desc, 4);
      benchmark::DoNotOptimize(out);
      std::free(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["payload_bytes"] = double(bytes);
  state.counters["pixel_bytes"] = double(pixels) * 4;
}

// A full redraw: the board, two score digits, the switch and the knob.
void BM_DecodeFullRedraw(benchmark::State& state) { decodeAll(state, {"murvi", "1", "0", "schalter", "knopf"}); }
// One frame of a key's light: the key, two score digits, the switch and the knob.
void BM_DecodeKeyFrame(benchmark::State& state) { decodeAll(state, {"blue_2", "1", "0", "schalter", "knopf"}); }

BENCHMARK(BM_DecodeFullRedraw);
BENCHMARK(BM_DecodeKeyFrame);

}  // namespace
