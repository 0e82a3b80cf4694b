// Decoding of the image records TAP_Osd_PutGd draws: version 1, pixel format 1
// (0xAARRGGBB), compression 2 (a zlib stream of the pixels).
#pragma once

#include <map>
#include <tuple>

#include "emulator/services/memory.h"
#include "emulator/types/picture.h"
#include "emulator/types/result.h"
#include "receiver/tap.h"

namespace emu {

// Decodes records: a record's picture, or why it cannot be drawn. Never reads past the
// loaded segment that holds the payload. Keeps the pictures of records whose payload lies
// in read-only memory of a loaded object: such a stream cannot change while the object
// stays, so the owner clears the pictures whenever a plug-in comes or goes.
class GdImages {
 public:
  // `heap` knows the blocks of the plug-in's heap, so that a payload in one is read no
  // further than its block's end.
  explicit GdImages(const Memory& heap) : heap_(heap) {}
  const Expected<Picture>& decode(const GdRecord* gd);
  void clear() { cache_.clear(); }
  size_t kept() const { return cache_.size(); }

 private:
  static constexpr size_t kMaxKept = 256;
  const Memory& heap_;
  using Key = std::tuple<const uint8_t*, uint32_t, uint16_t, uint16_t, uint8_t, uint8_t, uint8_t>;
  std::map<Key, Expected<Picture>> cache_;
  Expected<Picture> uncached_ = Error{"nothing decoded"};
};

}  // namespace emu
