// The game's texts: the start prompt below the board and the end text above it,
// centred across the screen.
#include "game/game.h"
#include "text/font.h"

namespace {

char finaltext[30];

constexpr uint32_t kTextColour = 0xFFE6E6FA;
constexpr uint32_t kBlendIntoBoard = 0;  // transparent background: glyphs blend over the board

void Centred(uint32_t y, const char* text) {
  FM_PutString(gameregion, 0, y, 720, text, kTextColour, kBlendIntoBoard,
               &Display_Dots_20_FontData, TruncateEnd, AlignCentre);
}

}  // namespace

void ShowStartPrompt(void) { Centred(520, "PRESS OK TO START"); }

void PrepareEndText(int32_t endStatus) {
  if (endStatus == Won)
    TAP_SPrint(finaltext, "YOU WIN");
  else
    TAP_SPrint(finaltext, "GAME OVER");
}

void ShowEndText(void) { Centred(20, finaltext); }
