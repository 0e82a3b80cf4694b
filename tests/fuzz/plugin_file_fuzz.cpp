// The plug-in file check: any bytes are accepted or refused with a reason, and nothing
// outside them is ever read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "emulator/loader/plugin_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)emu::parsePluginFile(std::span<const uint8_t>(data, size));
  return 0;
}
