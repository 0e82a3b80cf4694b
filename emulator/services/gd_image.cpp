#include "emulator/services/gd_image.h"

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "emulator/services/loaded_segment.h"

namespace emu {

namespace {

constexpr size_t kHeaderSize = 14;
constexpr uint8_t kEndMarker[8] = {0, 0, 0, 0, 0, 0, 0, 1};

uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The stream's length: chunks walked until they cover `pixels`, then the end marker.
Expected<size_t> streamLength(const uint8_t* data, size_t limit, uint64_t pixels) {
  size_t at = kHeaderSize;
  uint64_t covered = 0;
  while (covered < pixels) {
    if (at + sizeof kEndMarker <= limit && std::memcmp(data + at, kEndMarker, sizeof kEndMarker) == 0) {
      return Error{"the QOI stream ends after " + std::to_string(covered) + " of " +
                   std::to_string(pixels) + " pixels"};
    }
    if (at >= limit) return Error{"the QOI stream runs past the memory that holds it"};
    uint8_t tag = data[at];
    size_t length = 1;
    if (tag == 0xFE) {
      length = 4;
    } else if (tag == 0xFF) {
      length = 5;
    } else if ((tag & 0xC0) == 0x80) {
      length = 2;
    }
    covered += (tag & 0xC0) == 0xC0 && tag < 0xFE ? (tag & 0x3F) + 1 : 1;
    at += length;
  }
  if (at + sizeof kEndMarker > limit || std::memcmp(data + at, kEndMarker, sizeof kEndMarker) != 0) {
    return Error{"the QOI stream has no end marker after its pixels"};
  }
  return at + sizeof kEndMarker;
}

// `limit`: how many bytes from the payload's start may be read.
Expected<Image> decodeWithin(const GdRecord* gd, size_t limit) {
  if (!gd) return Error{"no image record"};
  if (gd->version != 1) return Error{"image record version " + std::to_string(gd->version) + ", not 1"};
  if (gd->pixelFormat != 1) return Error{"pixel format " + std::to_string(gd->pixelFormat) + ", not 1"};
  if (gd->compression != 2) return Error{"compression " + std::to_string(gd->compression) + ", not 2"};
  uint64_t pixels = uint64_t(gd->width) * gd->height;
  if (gd->unpackedSize != pixels * 4) {
    return Error{"unpacked size " + std::to_string(gd->unpackedSize) + " is not " +
                 std::to_string(gd->width) + "x" + std::to_string(gd->height) + "x4"};
  }
  if (!gd->payload) return Error{"image record without payload"};
  const uint8_t* data = gd->payload;
  if (limit < kHeaderSize) return Error{"the QOI header runs past the memory that holds it"};
  if (std::memcmp(data, "qoif", 4) != 0) return Error{"the payload is not a QOI stream"};
  if (bigEndian32(data + 4) != gd->width || bigEndian32(data + 8) != gd->height) {
    return Error{"the QOI stream is " + std::to_string(bigEndian32(data + 4)) + "x" +
                 std::to_string(bigEndian32(data + 8)) + ", the record says " +
                 std::to_string(gd->width) + "x" + std::to_string(gd->height)};
  }
  if (pixels == 0) return Error{"empty image"};
  Expected<size_t> length = streamLength(data, limit, pixels);
  if (!length) return Error{length.error()};

  qoi_desc desc{};
  std::unique_ptr<uint8_t, decltype(&std::free)> rgba(
      static_cast<uint8_t*>(qoi_decode(data, int(*length), &desc, 4)), &std::free);
  if (!rgba) return Error{"the QOI stream does not decode"};
  Image image(gd->width, gd->height);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint8_t* p = rgba.get() + i * 4;
    image.pixels[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
  return image;
}

}  // namespace

const Expected<Image>& GdImages::decode(const GdRecord* gd) {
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
  if (cache_.size() >= kMaxKept) cache_.clear();
  return cache_.emplace(key, decodeWithin(gd, limit)).first->second;
}

}  // namespace emu
