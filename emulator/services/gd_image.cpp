/*
 * Turns an image record into a picture, or into the reason it cannot be drawn. decode() first
 * finds how far the payload may be read, from the loaded segment or heap block that holds it;
 * decodeWithin() then checks the header before inflatePayload() works within that limit. Results
 * from read-only segments are kept by address and header fields, the others are decoded at each
 * call. Use the returned reference before the next decode() or clear(), which may drop what it
 * refers to.
 */
#include "emulator/services/gd_image.h"

#include <cstdint>
#include <string>

#include "emulator/services/gd_payload.h"
#include "emulator/services/loaded_segment.h"

namespace emu {

namespace {

// `limit`: how many bytes from the payload's start may be read.
Expected<Picture> decodeWithin(const GdRecord* gd, size_t limit) {
  if (!gd) return Error{"no image record"};
  if (gd->version != 1) return Error{"image record version " + std::to_string(gd->version) + ", not 1"};
  if (gd->pixelFormat != 1) return Error{"pixel format " + std::to_string(gd->pixelFormat) + ", not 1"};
  if (gd->compression != 2) return Error{"compression " + std::to_string(gd->compression) + ", not 2"};
  // In 64 bits, so that pixels * 4 cannot wrap for large sizes. A 720x576 record must state
  // 1658880 bytes.
  uint64_t pixels = uint64_t(gd->width) * gd->height;
  if (gd->unpackedSize != pixels * 4) {
    return Error{"unpacked size " + std::to_string(gd->unpackedSize) + " is not " +
                 std::to_string(gd->width) + "x" + std::to_string(gd->height) + "x4"};
  }
  if (!gd->payload) return Error{"image record without payload"};
  if (pixels == 0) return Error{"empty image"};
  Expected<Image> image = inflatePayload(gd->payload, limit, gd->width, gd->height);
  if (!image) return Error{image.error()};
  return Picture(std::move(*image));
}

}  // namespace

const Expected<Picture>& GdImages::decode(const GdRecord* gd) {
  std::optional<LoadedSegment> segment = gd ? loadedSegmentOf(gd->payload) : std::nullopt;
  // A block of the plug-in's heap ends with the block; other memory (the PC's own heap,
  // a stack) has no known end.
  std::optional<size_t> block = gd && !segment ? heap_.extentFrom(gd->payload) : std::nullopt;
  size_t limit = segment ? segment->extent : block.value_or(SIZE_MAX - 16);
  if (!segment || segment->writable) {
    uncached_ = decodeWithin(gd, limit);
    return uncached_;
  }
  Key key{gd->payload, gd->unpackedSize, gd->width, gd->height, gd->version, gd->pixelFormat, gd->compression};
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  // The whole map goes at 256 entries. Errors count too, since they are kept like pictures.
  if (cache_.size() >= kMaxKept) cache_.clear();
  return cache_.emplace(key, decodeWithin(gd, limit)).first->second;
}

}  // namespace emu
