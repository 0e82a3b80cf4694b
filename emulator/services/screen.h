// The on-screen display: regions of ARGB pixels over the live-video plane, composed in
// the order they were created.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "emulator/types/image.h"
#include "emulator/types/result.h"

namespace emu {

class Screen {
 public:
  static constexpr int kWidth = 720;
  static constexpr int kHeight = 576;
  static constexpr uint16_t kMaxRegions = 63;  // handles 1..63, the lowest free one first

  struct Region {
    int x = 0, y = 0;
    Image pixels;
    uint64_t order = 0;
  };
  struct Box {
    uint32_t x, y, w, h;
  };

  // A new, transparent region; its handle or why none was made.
  Expected<uint16_t> create(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
  Status remove(uint16_t handle);
  void clear();

  Status fill(uint16_t handle, Box box, uint32_t colour);
  Status draw(uint16_t handle, int32_t x, int32_t y, const Image& image, bool blend);
  // The box's pixels row by row into `block` (w*h words); pixels outside the region are 0.
  Status save(uint16_t handle, Box box, uint32_t* block) const;
  Status restore(uint16_t handle, Box box, const uint32_t* block);

  const Region* region(uint16_t handle) const;
  const std::map<uint16_t, Region>& regions() const { return regions_; }

  // The whole display: `video` with every region over it.
  Image compose(const Image& video) const;
  void compose(const Image& video, Image& frame) const;
  uint32_t composePixel(const Image& video, int x, int y) const;  // one pixel of compose()

 private:
  Region* find(uint16_t handle);
  std::vector<const Region*> inCreationOrder() const;
  std::map<uint16_t, Region> regions_;
  uint64_t created_ = 0;
};

}  // namespace emu
