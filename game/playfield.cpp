// The board: the screen region, the board image, the buttons and their light
// animation, the score display and the level switch.
#include "game/game.h"
#include "game/images/images.h"

namespace {

constexpr int32_t kBoardX = 194;
constexpr int32_t kBoardY = 53;
constexpr int32_t kKnobX[3] = {346, 354, 364};

int32_t ScoreToShow() {
  switch (status) {
    case Idle: {
      const int32_t winning[3] = {level_a, level_b, level_c};
      return winning[level];
    }
    case RoundPause:
    case Lost: return -1;
    default: return current;
  }
}

}  // namespace

extern "C" {

uint16_t gameregion = 0;
int32_t isPlayfield = 0;

extern const GdRecord* const led[11] = {&_0Gd, &_1Gd, &_2Gd, &_3Gd, &_4Gd, &_5Gd,
                                        &_6Gd, &_7Gd, &_8Gd, &_9Gd, &_offGd};
extern const GdRecord* const button[4] = {&_redGd, &_blueGd, &_yellowGd, &_greenGd};
extern const GdRecord* const button1[4] = {&_red_1Gd, &_blue_1Gd, &_yellow_1Gd, &_green_1Gd};
extern const GdRecord* const button2[4] = {&_red_2Gd, &_blue_2Gd, &_yellow_2Gd, &_green_2Gd};
extern const int32_t xpos[4] = {175, 175, 20, 20};
extern const int32_t ypos[4] = {27, 246, 246, 27};

void showscore(int32_t value) {
  // Two digit positions: anything they cannot show is shown blank.
  const bool blank = value < 0 || value > 99;
  const GdRecord* tens = led[blank ? 10 : value / 10];
  const GdRecord* units = led[blank ? 10 : value % 10];
  TAP_Osd_PutGd(gameregion, 338, 302, tens, 0);
  TAP_Osd_PutGd(gameregion, 360, 302, units, 0);
  TAP_Osd_Sync();
}

void showlevel(void) {
  TAP_Osd_PutGd(gameregion, 342, 264, &_schalterGd, 0);
  TAP_Osd_PutGd(gameregion, kKnobX[level], 268, &_knopfGd, 0);
  TAP_Osd_Sync();
}

void ShowPlayfield(void) {
  TAP_ExitNormal();
  if (gameregion == 0) gameregion = TAP_Osd_Create(0, 0, 720, 576, 0, 2);
  TAP_Osd_FillBox(gameregion, 0, 0, 720, 576, 0xFF101010);
  TAP_Osd_PutGd(gameregion, kBoardX, kBoardY, &_murviGd, 1);
  if (status == Idle) ShowStartPrompt();
  isPlayfield = 1;
  showscore(ScoreToShow());
  showlevel();
  TAP_Osd_Sync();
}

void HidePlayfield(void) {
  TAP_Osd_Delete(gameregion);
  isPlayfield = 0;
  TAP_Osd_Sync();
  ResetValues();
  TAP_EnterNormal();
}

// One frame of a button's light: half lit, fully lit, half lit, at rest. The score and
// the switch go back on top, since the button's rectangle overlaps them.
int32_t LightButton(int32_t index, int32_t phase, int32_t sound) {
  const GdRecord* frame = phase == 1 ? button2[index] : phase == 3 ? button[index] : button1[index];
  if (phase == 0 && sound == 1) {
    const uint32_t sounds[4] = {Red_Sound, Blue_Sound, Yellow_Sound, Green_Sound};
    TAP_Wav_PlayerStart(sounds[index], 0);
  }
  TAP_Osd_PutGd(gameregion, xpos[index] + kBoardX, ypos[index] + kBoardY, frame, 1);
  showscore(ScoreToShow());
  showlevel();
  TAP_Osd_Sync();
  wait = TAP_GetTick() + 5;
  return phase == 3 ? 0 : phase + 1;
}

}  // extern "C"
