// The parent's reader of what a child sends: any bytes are messages, a need for more, or
// broken; every message it takes is a record that, written again, gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <variant>
#include <vector>

#include "emulator/supervisor/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace emu::wire;
  // Fed in two pieces, as a socket may hand them over.
  Reader<Reply> reader;
  const size_t half = size / 2;
  reader.append(data, half);
  size_t fed = half, read = 0;
  for (;;) {
    Reader<Reply>::Message message;
    const Result result = reader.buffered(message);
    if (result == Result::NeedMore && fed < size) {
      reader.append(data + fed, size - fed);
      fed = size;
      continue;
    }
    if (result != Result::Message) break;
    const std::vector<uint8_t> again =
        std::visit([&](const auto& record) { return encode<Reply>(message.tick, record); }, message.body);
    if (read + again.size() > size || std::memcmp(again.data(), data + read, again.size()) != 0) std::abort();
    read += again.size();
  }
  return 0;
}
