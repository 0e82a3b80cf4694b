// What drawing the game's board costs the PC receiver: the first draw, which decodes its
// payload, against libpng decoding the same picture from an optimised PNG, against
// libdeflate inflating the payload alone and against the QOI payload the game had before; the repeated draw of the kept picture against a
// plain copy of its rows and a plain source-over loop. The sizes of all payloads against
// the optimised PNGs.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <libdeflate.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop
#define qoi_decode bench_qoi_decode
#define qoi_encode bench_qoi_encode
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include "emulator/services/gd_layout.h"
#include "emulator/services/loaded_segment.h"
#include "emulator/types/image.h"
#include "tests/bench/bench_receiver.h"
#include "tests/bench/bench_sizes.h"
#include "tests/support/plugin_test.h"

namespace plimbo::bench {
namespace {

constexpr int kBoardX = 194, kBoardY = 53;

std::vector<unsigned char> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::filesystem::path optimisedPng(const std::string& name) {
  return std::filesystem::path(PLIMBO_OPTIMISED_PNG_DIR) / (name + ".png");
}

// The loaded game with its region, ready to draw the board where the game draws it.
struct BoardScene {
  std::unique_ptr<BenchReceiver> receiver;
  const GdRecord* board = nullptr;
  uint16_t region = 0;

  explicit BoardScene(benchmark::State& state) : receiver(BenchReceiver::make(state)) {
    if (!receiver || !receiver->load(state)) return;
    board = static_cast<const GdRecord*>((*receiver)->symbol("_murviGd"));
    if (!board) {
      state.SkipWithError("the plug-in has no _murviGd");
      return;
    }
    region = TAP_Osd_Create(0, 0, 720, 576, 0, 2);
    TAP_Osd_FillBox(region, 0, 0, 720, 576, 0xFF101010);
  }
  bool ready() const { return board != nullptr; }
};

void pixelsPerIteration(benchmark::State& state, int pixels) {
  state.SetItemsProcessed(state.iterations() * pixels);
}

// Decoding and drawing, as the first draw of a picture the receiver does not keep yet.
void BM_BoardFirstDraw(benchmark::State& state) {
  BoardScene scene(state);
  if (!scene.ready()) return;
  for (auto _ : state) {
    (*scene.receiver)->images().clear();
    TAP_Osd_PutGd(scene.region, kBoardX, kBoardY, scene.board, 1);
  }
  pixelsPerIteration(state, scene.board->width * scene.board->height);
}
BENCHMARK(BM_BoardFirstDraw);

// The anchor: libpng decoding the board from its PNG optimised by optipng -o7, into
// the receiver's pixel order.
void BM_BoardLibpngDecode(benchmark::State& state) {
  const std::vector<unsigned char> png = fileBytes(optimisedPng("murvi"));
  int pixels = 0;
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
      state.SkipWithError("libpng cannot read the optimised board");
      return;
    }
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> out(size_t(image.width) * image.height);
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
    pixels = int(out.size());
  }
  pixelsPerIteration(state, pixels);
}
BENCHMARK(BM_BoardLibpngDecode);

// The floor under the first draw: libdeflate inflating the board's payload into a buffer,
// without unfiltering or drawing.
void BM_BoardPayloadInflateAlone(benchmark::State& state) {
  BoardScene scene(state);
  if (!scene.ready()) return;
  const size_t room = emu::gd::maxLayoutBytes(scene.board->width, scene.board->height);
  const std::optional<emu::LoadedSegment> segment = emu::loadedSegmentOf(scene.board->payload);
  const size_t readable = segment ? segment->extent : 0;
  std::vector<uint8_t> out(room);
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
      libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  for (auto _ : state) {
    size_t used = 0, inflated = 0;
    if (libdeflate_zlib_decompress_ex(inflater.get(), scene.board->payload, readable, out.data(), out.size(), &used,
                                      &inflated) != LIBDEFLATE_SUCCESS) {
      state.SkipWithError("libdeflate cannot inflate the board's payload");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  pixelsPerIteration(state, scene.board->width * scene.board->height);
}
BENCHMARK(BM_BoardPayloadInflateAlone);

// The anchor the payload replaced: the board's QOI stream decoded into a picture and
// blended pixel by pixel, as the first draw was done before.
void BM_BoardQoiFirstDraw(benchmark::State& state) {
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> rgba(
      stbi_load((std::string(PLIMBO_IMAGE_DIR) + "/murvi.png").c_str(), &w, &h, &channels, 4), &std::free);
  if (!rgba) {
    state.SkipWithError("cannot read the board's PNG");
    return;
  }
  qoi_desc desc{unsigned(w), unsigned(h), 4, QOI_SRGB};
  int length = 0;
  std::unique_ptr<void, decltype(&std::free)> qoi(qoi_encode(rgba.get(), &desc, &length), &std::free);
  emu::Image target(720, 576, 0xFF101010);
  for (auto _ : state) {
    qoi_desc read{};
    std::unique_ptr<uint8_t, decltype(&std::free)> decoded(
        static_cast<uint8_t*>(qoi_decode(qoi.get(), length, &read, 4)), &std::free);
    emu::Image picture(w, h);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
      const uint8_t* p = decoded.get() + i * 4;
      picture.pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        target.at(kBoardX + x, kBoardY + y) = emu::blendOver(target.at(kBoardX + x, kBoardY + y), picture.at(x, y));
    benchmark::DoNotOptimize(target.pixels.data());
  }
  pixelsPerIteration(state, w * h);
}
BENCHMARK(BM_BoardQoiFirstDraw);

// The kept picture drawn again, as every full redraw of the game does.
void BM_BoardDrawBlended(benchmark::State& state) {
  BoardScene scene(state);
  if (!scene.ready()) return;
  TAP_Osd_PutGd(scene.region, kBoardX, kBoardY, scene.board, 1);
  for (auto _ : state) TAP_Osd_PutGd(scene.region, kBoardX, kBoardY, scene.board, 1);
  pixelsPerIteration(state, scene.board->width * scene.board->height);
}
BENCHMARK(BM_BoardDrawBlended);

// The anchors: the board's pixels copied into a screen row by row, and blended into
// it by a plain source-over loop.
void drawLoop(benchmark::State& state, bool blend) {
  BoardScene scene(state);
  if (!scene.ready()) return;
  const emu::Expected<emu::Picture>& picture = (*scene.receiver)->images().decode(scene.board);
  if (!picture) {
    state.SkipWithError(picture.error().c_str());
    return;
  }
  const emu::Image& source = picture->image;
  emu::Image target(720, 576, 0xFF101010);
  for (auto _ : state) {
    for (int y = 0; y < source.height; ++y) {
      const uint32_t* from = &source.at(0, y);
      uint32_t* to = &target.at(kBoardX, kBoardY + y);
      if (blend) {
        for (int x = 0; x < source.width; ++x) to[x] = emu::blendOver(to[x], from[x]);
      } else {
        std::memcpy(to, from, size_t(source.width) * 4);
      }
    }
    benchmark::DoNotOptimize(target.pixels.data());
    benchmark::ClobberMemory();
  }
  pixelsPerIteration(state, source.width * source.height);
}
void BM_BoardPlainCopy(benchmark::State& state) { drawLoop(state, false); }
void BM_BoardSourceOverLoop(benchmark::State& state) { drawLoop(state, true); }
BENCHMARK(BM_BoardPlainCopy);
BENCHMARK(BM_BoardSourceOverLoop);

// The size of a loaded object the dynamic loader knows by its symbol.
uint64_t symbolSize(const void* address) {
  Dl_info info{};
  void* entry = nullptr;
  if (!address || !dladdr1(address, &info, &entry, RTLD_DL_SYMENT) || !entry) return 0;
  return static_cast<const ElfW(Sym)*>(entry)->st_size;
}

}  // namespace

std::optional<Bytes> payloadsAgainstOptimisedPngs() {
  emu::Settings settings;
  emu::Receiver receiver(settings);
  if (!receiver.load(test::plimboPluginPath())) return std::nullopt;
  Bytes bytes;
  for (const auto& entry : std::filesystem::directory_iterator(PLIMBO_IMAGE_DIR)) {
    if (entry.path().extension() != ".png") continue;
    const std::string name = entry.path().stem().string();
    const uint64_t payload = symbolSize(receiver.symbol(("_" + name + "Cpm").c_str()));
    const std::filesystem::path png = optimisedPng(name);
    if (payload == 0 || !std::filesystem::exists(png)) return std::nullopt;
    bytes.measured += payload;
    bytes.anchor += std::filesystem::file_size(png);
  }
  return bytes;
}

}  // namespace plimbo::bench
