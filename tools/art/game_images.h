// The game's image set: every image the plug-in draws, by the name of its file and record.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "picture.h"

namespace art {

// In the order of the image table: board, keys (red, blue, yellow, green; rest, half
// lit, fully lit), the digits 0-9, the blank digit, the switch, the knob.
extern const std::array<const char*, 26> kImageNames;

struct NamedPicture {
  std::string name;  // "red_1" is red_1.png and the record _red_1Gd
  Picture picture;
};

std::vector<NamedPicture> drawGameImages();

}  // namespace art
