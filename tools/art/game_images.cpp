#include "game_images.h"

#include "board.h"

namespace art {

const std::array<const char*, 26> kImageNames = {
    "murvi", "red",   "red_1", "red_2", "blue", "blue_1", "blue_2", "yellow", "yellow_1",
    "yellow_2", "green", "green_1", "green_2", "0", "1", "2", "3", "4", "5", "6", "7", "8",
    "9", "off", "schalter", "knopf"};

std::vector<NamedPicture> drawGameImages() {
  std::vector<NamedPicture> out;
  out.push_back({"murvi", renderBoard({})});

  // Each key frame is the board's own pixels at the key's rectangle, with the key lit
  // or not: drawn over the board, the rest frame leaves it exactly as it was.
  constexpr const char* kKeyNames[kKeyCount] = {"red", "blue", "yellow", "green"};
  for (int key = 0; key < kKeyCount; ++key) {
    for (auto [light, suffix] : {std::pair{Light::Rest, ""}, {Light::Half, "_1"}, {Light::Full, "_2"}}) {
      out.push_back({std::string(kKeyNames[key]) + suffix,
                     renderBoard({key, light, -1}, kKeyX[key], kKeyY[key], kKeyWidth, kKeyHeight)});
    }
  }

  // Digits are the board's tens cell showing the digit; "off" is the cell as the board has it.
  const int cellX = kDigitX[0] - kBoardX, cellY = kDigitY - kBoardY;
  for (int digit = 0; digit <= 10; ++digit) {
    const bool off = digit == 10;
    out.push_back({off ? "off" : std::to_string(digit),
                   renderBoard({-1, Light::Rest, off ? -1 : digit}, cellX, cellY, kDigitWidth, kDigitHeight)});
  }

  out.push_back({"schalter", renderBoard({}, kSwitchX - kBoardX, kSwitchY - kBoardY, kSwitchWidth, kSwitchHeight)});
  out.push_back({"knopf", renderKnob()});
  return out;
}

}  // namespace art
