// The game's string drawing, as the loaded plug-in carries it: any text, position, limit,
// colours, truncation, alignment and blend into a full-screen region. It draws or gives
// up, and leaves no block of the heap behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "emulator/core/receiver.h"
#include "receiver/tap.h"
#include "tests/fuzz/fuzz_input.h"
#include "text/font.h"

namespace {

using PutString = void(uint16_t, uint32_t, uint32_t, uint32_t, const char*, uint32_t, uint32_t, const FontData*,
                       uint8_t, uint8_t);
using PutStringAA = void(uint16_t, uint32_t, uint32_t, uint32_t, const char*, uint32_t, uint32_t, const FontData*,
                         uint8_t, uint8_t, float);

struct Game {
  emu::Receiver receiver;
  PutString* put = nullptr;
  PutStringAA* putAA = nullptr;
  const FontData* font = nullptr;
  uint16_t region = 0;

  Game() {
    if (emu::Status loaded = receiver.load(PLIMBO_PLUGIN_PATH); !loaded) {
      std::fprintf(stderr, "cannot load the game: %s\n", loaded.error().c_str());
      std::abort();
    }
    put = reinterpret_cast<PutString*>(receiver.symbol("FM_PutString"));
    putAA = reinterpret_cast<PutStringAA*>(receiver.symbol("FM_PutStringAA"));
    font = static_cast<const FontData*>(receiver.symbol("Display_Dots_20_FontData"));
    region = TAP_Osd_Create(0, 0, 720, 576, 0, 2);
    if (!put || !putAA || !font || !region) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Game game;
  plimbo::fuzz::Input in(data, size);
  const uint32_t x = in.take<uint16_t>(), y = in.take<uint16_t>(), maxX = in.take<uint16_t>();
  const uint32_t fg = in.take<uint32_t>(), bg = in.take<uint32_t>();
  const uint8_t truncation = in.take<uint8_t>(), alignment = in.take<uint8_t>(), blend = in.take<uint8_t>();
  const std::string text(in.rest().substr(0, 1024));  // zero-terminated, and cut where a zero is
  if (blend & 1) {
    game.put(game.region, x, y, maxX, text.c_str(), fg, bg, game.font, truncation & 3, alignment & 3);
  } else {
    game.putAA(game.region, x, y, maxX, text.c_str(), fg, bg, game.font, truncation & 3, alignment & 3,
               float(blend >> 1) / 127.0f);
  }
  if (game.receiver.memory().liveBlocks() != 0) std::abort();  // a saved box not freed
  return 0;
}
