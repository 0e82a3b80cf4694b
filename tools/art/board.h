// The game's board and its parts, drawn from one model of the moulded body so that
// every part image is a crop of the same rendering: a part drawn over the board at its
// place changes nothing but what the part itself shows.
#pragma once

#include "picture.h"

namespace art {

// Board size, and where it lies on the 720x576 screen.
constexpr int kBoardWidth = 332, kBoardHeight = 470;
constexpr int kBoardX = 194, kBoardY = 53;

// Keys in button order: 0 red, 1 blue, 2 yellow, 3 green; rectangles on the board.
constexpr int kKeyCount = 4;
constexpr int kKeyWidth = 138, kKeyHeight = 195;
constexpr int kKeyX[kKeyCount] = {175, 175, 20, 20};
constexpr int kKeyY[kKeyCount] = {27, 246, 246, 27};

// The score cells and the level switch, on the screen.
constexpr int kDigitWidth = 22, kDigitHeight = 38;
constexpr int kDigitX[2] = {338, 360}, kDigitY = 302;
constexpr int kSwitchX = 342, kSwitchY = 264, kSwitchWidth = 36, kSwitchHeight = 21;
constexpr int kKnobSize = 12, kKnobY = 268;
constexpr int kKnobX[3] = {346, 354, 364};

enum class Light { Rest, Half, Full };

struct BoardState {
  int litKey = -1;           // button index of the lit key, or -1
  Light light = Light::Rest; // how brightly it is lit
  int tensDigit = -1;        // what the tens cell shows: 0-9, or -1 for all segments off
};

// The box (x, y, w, h) of the board, in board pixels, as the state shows it.
Picture renderBoard(const BoardState& state, int x, int y, int w, int h);
inline Picture renderBoard(const BoardState& state) {
  return renderBoard(state, 0, 0, kBoardWidth, kBoardHeight);
}

// The switch's knob on the colour of the switch's slot, which it slides in.
Picture renderKnob();

}  // namespace art
