// Whether a block holds a usable firmware description file. A plain function over
// bytes, with no call to the receiver.
#include "firmware/fis.h"

namespace {

// A little-endian word at any alignment.
uint32_t Word(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

}  // namespace

extern "C" int32_t FirmwareDatUsable(const uint8_t* block, uint32_t length) {
  if (block == nullptr || length < sizeof(FirmwareDatHeader)) return 0;
  if (Word(block + __builtin_offsetof(FirmwareDatHeader, magic)) != kFirmwareDatMagic) return 0;
  if (Word(block + __builtin_offsetof(FirmwareDatHeader, reserved)) != 0) return 0;
  // Every record the header counts lies inside the block.
  const uint32_t room = (length - sizeof(FirmwareDatHeader)) / sizeof(FirmwareDatEntry);
  return Word(block + __builtin_offsetof(FirmwareDatHeader, recordCount)) <= room ? 1 : 0;
}
