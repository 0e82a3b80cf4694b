// Image records as a plug-in hands them to TAP_Osd_PutGd: a record from the input's first
// bytes, its payload (the rest) in a block of the plug-in's heap that ends where the
// input ends, drawn anywhere. Nothing is read past the block, nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "emulator/core/receiver.h"
#include "receiver/tap.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static emu::Receiver receiver;
  static const uint16_t region = TAP_Osd_Create(0, 0, 720, 576, 0, 2);
  plimbo::fuzz::Input in(data, size);
  GdRecord gd{};
  gd.version = in.take<uint8_t>();
  gd.reserved = in.take<uint8_t>();
  gd.pixelFormat = in.take<uint8_t>();
  gd.compression = in.take<uint8_t>();
  gd.unpackedSize = in.take<uint32_t>();
  gd.width = in.take<uint16_t>();
  gd.height = in.take<uint16_t>();
  const auto x = in.take<int16_t>(), y = in.take<int16_t>();
  const auto flags = in.take<uint8_t>();
  std::string_view payload = in.rest();
  auto* block = static_cast<uint8_t*>(TAP_MemAlloc(uint32_t(payload.size())));
  if (!block) return 0;
  if (!payload.empty()) std::memcpy(block, payload.data(), payload.size());
  gd.payload = flags & 2 ? nullptr : block;
  TAP_Osd_PutGd(region, x, y, &gd, flags & 1);
  TAP_MemFree(block);
  return 0;
}
