// The headless runner's script reader: any text is a script or one error with its line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "emulator/frontends/common/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (int remoteType : {1, 2}) (void)emu::frontends::parseScript(text, remoteType);
  return 0;
}
