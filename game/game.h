// The game's operations and the state its files share. The controller owns the game
// state, the playfield owns the region, the messages own the end text.
#pragma once

#include "receiver/tap.h"

// Shared between the game's files only; never exported from the plug-in.
#define GAME_SHARED __attribute__((visibility("hidden")))

enum GameStatus : int32_t {
  Idle = 0,
  Playback = 1,
  PlayerTurn = 2,
  RoundComplete = 3,
  RoundPause = 4,
  Won = 5,
  WrongKey = 10,
  Lost = 11,
};

enum ButtonIndex : int32_t { ButtonRed = 0, ButtonBlue = 1, ButtonYellow = 2, ButtonGreen = 3 };

constexpr int32_t kFieldLength = 50;

extern "C" {

// Controller
int32_t __TAP_Init_(TapEntryPoints* entry);
int32_t TAP_Main(void);
uint32_t TAP_EventHandler(uint32_t event, uint32_t param1, uint32_t param2);
void ResetValues(void);

extern GAME_SHARED int32_t status;
extern GAME_SHARED int32_t level;
extern GAME_SHARED int32_t current;
extern GAME_SHARED uint32_t wait;
extern GAME_SHARED uint32_t Red_Sound, Blue_Sound, Yellow_Sound, Green_Sound, Fail_Sound, Win_Sound;
extern const int32_t level_a, level_b, level_c;

// Playfield
void ShowPlayfield(void);
void HidePlayfield(void);
int32_t LightButton(int32_t button, int32_t phase, int32_t sound);
void showscore(int32_t value);
void showlevel(void);

extern GAME_SHARED uint16_t gameregion;
extern GAME_SHARED int32_t isPlayfield;

extern const GdRecord* const led[11];
extern const GdRecord* const button[4];
extern const GdRecord* const button1[4];
extern const GdRecord* const button2[4];
extern const int32_t xpos[4];
extern const int32_t ypos[4];

}  // extern "C"

// Messages
GAME_SHARED void ShowStartPrompt(void);
GAME_SHARED void PrepareEndText(int32_t endStatus);
GAME_SHARED void ShowEndText(void);
