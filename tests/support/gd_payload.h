// Image payloads that tests and benchmarks own: a picture in one of the layouts of
// gd_layout.h as the zlib stream compression method 2 holds.
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/services/gd_layout.h"
#include "emulator/types/image.h"

namespace plimbo::test {

// Every row behind `filter`. Empty when the picture does not fit `layout`.
std::vector<uint8_t> gdPayload(const emu::Image& image, emu::gd::Layout layout = emu::gd::kAlpha,
                               emu::gd::Filter filter = emu::gd::kNone);
// A zlib stream of any bytes, for payloads that must not fit their record.
std::vector<uint8_t> zlibStream(const std::vector<uint8_t>& bytes);

}  // namespace plimbo::test
