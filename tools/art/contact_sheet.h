// The contact sheet for the docs: the board as the game shows it, and every image
// labelled with its record's name.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "picture.h"

namespace art {

// `image` gives the picture of a name of kImageNames; the sheet fails when one is missing.
std::optional<Picture> drawContactSheet(const std::function<std::optional<Picture>(const std::string&)>& image);

}  // namespace art
