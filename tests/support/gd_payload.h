// Image payloads that tests and benchmarks own: pixels 0xAARRGGBB, row by row, as the
// zlib stream of little-endian words that compression method 2 holds.
#pragma once

#include <cstdint>
#include <vector>

namespace plimbo::test {

std::vector<uint8_t> gdPayload(const std::vector<uint32_t>& pixels);
// A zlib stream of any bytes, for payloads that must not fit their record.
std::vector<uint8_t> zlibStream(const std::vector<uint8_t>& bytes);

}  // namespace plimbo::test
