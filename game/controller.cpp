// The game: entry points, start-up, and the state machine that idle events and
// remote keys drive. Every delay is a tick deadline checked on later idle events.
#include <stdlib.h>

#include "firmware/fis.h"
#include "game/game.h"

extern "C" {

// Winning sequence length of levels 0, 1 and 2.
extern const int32_t level_a = 10;
extern const int32_t level_b = 25;
extern const int32_t level_c = 50;

int32_t status = Idle;
int32_t level = 0;
int32_t current = 0;
uint32_t wait = 0;  // next button animation frame
uint32_t Red_Sound = 0, Blue_Sound = 0, Yellow_Sound = 0, Green_Sound = 0, Fail_Sound = 0,
         Win_Sound = 0;

}  // extern "C"

namespace {

uint16_t field[kFieldLength];  // the sequence of button indices
int32_t repeat = 0;            // length of this round's sequence
uint32_t waitbetween = 0;      // the game's timed steps; 0: none armed
uint32_t demowait = 0;         // next attract step; 0: not begun since the last reset
int32_t demo = 0;              // attract step: 0 before the first light, then the button + 1
int32_t red = 0, blue = 0, yellow = 0, green = 0;  // animation phase of each button
int32_t stopped = 0;
int32_t svcType = 0, svcNum = 0;  // the channel that was live at start

int32_t* const phase[4] = {&red, &blue, &yellow, &green};

// Deadlines and the tick counter are unsigned 32-bit: a deadline has passed once the
// counter is beyond it.
bool Passed(uint32_t deadline) { return deadline < TAP_GetTick(); }

void Light(int32_t index, int32_t withSound) { *phase[index] = LightButton(index, 0, withSound); }

bool WinningLengthReached() {
  const int32_t winning[3] = {level_a, level_b, level_c};
  return repeat == winning[level] + 1;
}

void AttractStep() {
  if (status != Idle || !Passed(demowait)) return;
  if (demo == 0) {
    if (demowait == 0) demowait = TAP_GetTick() + 300;
  } else {
    Light(demo - 1, 0);
    demowait = TAP_GetTick() + 100;
  }
  demo = demo == 4 ? 1 : demo + 1;
}

void PlaybackStep() {
  if (status != Playback || isPlayfield != 1 || waitbetween != 0) return;
  if (current < repeat) {
    Light(field[current], 1);
    ++current;
    waitbetween = TAP_GetTick() + 50;
  } else {
    current = 0;
    status = PlayerTurn;
  }
}

void EndOfGame() {
  PrepareEndText(status);
  ResetValues();
  ShowPlayfield();
  ShowEndText();
  TAP_Osd_Sync();
  demowait = TAP_GetTick() + 500;
}

void TimedStep() {
  if (waitbetween == 0 || !Passed(waitbetween)) return;
  switch (status) {
    case RoundComplete:
      if (WinningLengthReached()) {
        // waitbetween stays passed, so the end of game follows on the next idle event.
        status = Won;
        TAP_Wav_PlayerStart(Win_Sound, 0);
        ShowPlayfield();
      } else {
        status = RoundPause;
        waitbetween = TAP_GetTick() + 40;
        ShowPlayfield();
      }
      break;
    case RoundPause:
      status = Playback;
      current = 0;
      ShowPlayfield();
      waitbetween = TAP_GetTick() + 40;
      break;
    case Won:
    case Lost:
      EndOfGame();
      break;
    case WrongKey:
      status = Lost;
      TAP_Wav_PlayerStart(Fail_Sound, 0);
      for (int32_t i = 0; i < 4; ++i) Light(i, 0);
      waitbetween = TAP_GetTick() + 100;
      break;
    default:
      waitbetween = 0;
      break;
  }
}

void RoundEndStep() {
  if (status != PlayerTurn || current != repeat) return;
  status = RoundComplete;
  repeat = current + 1;
  waitbetween = TAP_GetTick() + 50;
}

void AnimationStep() {
  if (wait == 0 || !Passed(wait)) return;
  for (int32_t i = 0; i < 4; ++i)
    if (*phase[i] != 0) *phase[i] = LightButton(i, *phase[i], 1);
}

void OnIdle() {
  if (stopped == 0) {
    TAP_Channel_Stop(1);
    stopped = 1;
  }
  AttractStep();
  PlaybackStep();
  TimedStep();
  RoundEndStep();
  AnimationStep();
}

void SelectLevel(int32_t newLevel) {
  ResetValues();
  level = newLevel;
  ShowPlayfield();
}

void Leave() {
  HidePlayfield();
  TAP_Channel_Start(1, svcType, svcNum);
  TAP_Exit();
}

// The firmware description file must be there and dated on or after 18 November 2010.
bool FirmwareDateAccepted() {
  uint16_t year = 0;
  uint8_t month = 0, day = 0, weekDay = 0;
  TAP_ExtractMjd(static_cast<uint16_t>(FirmwareDatMJD() & 0xFFFF), &year, &month, &day, &weekDay);
  if (year != 2010) return year > 2010;
  if (month != 11) return month > 11;
  return day >= 18;
}

void Answer(int32_t index) {
  // Between the last correct answer and the idle event that ends the round there is
  // no element left to compare with.
  if (status != PlayerTurn || current >= repeat) return;
  Light(index, 1);
  if (field[current] == index) {
    ++current;
  } else {
    status = WrongKey;
    waitbetween = TAP_GetTick();
  }
}

void OnKey(uint32_t key) {
  if (key == RKEY_Exit) {
    if (status == Idle) {
      Leave();
    } else {
      ResetValues();
      ShowPlayfield();
    }
    return;
  }
  switch (key) {
    case RKEY_Red: Answer(ButtonRed); return;
    case RKEY_Blue: Answer(ButtonBlue); return;
    case RKEY_Yellow: Answer(ButtonYellow); return;
    case RKEY_Green: Answer(ButtonGreen); return;
    default: break;
  }
  if (status != Idle) return;
  switch (key) {
    case RKEY_Ok:
      ResetValues();
      status = Playback;
      repeat = 1;
      current = 0;
      ShowPlayfield();
      break;
    case RKEY_1: SelectLevel(0); break;
    case RKEY_2: SelectLevel(1); break;
    case RKEY_3: SelectLevel(2); break;
    case RKEY_Up:
    case RKEY_TypeTwoUp: SelectLevel(level < 2 ? level + 1 : level); break;
    case RKEY_Down:
    case RKEY_TypeTwoDown: SelectLevel(level > 0 ? level - 1 : level); break;
    default: break;
  }
}

}  // namespace

extern "C" {

void ResetValues(void) {
  red = yellow = green = blue = 0;
  wait = waitbetween = demowait = 0;
  status = Idle;
  repeat = current = demo = 0;
  srand(TAP_GetTick());
  // rand mod 6 folded onto four buttons: blue and yellow come up twice as often.
  for (int32_t i = 0; i < kFieldLength; ++i) {
    const int32_t r = rand() % 6;
    field[i] = static_cast<uint16_t>(r < 4 ? r : r - 3);
  }
}

uint32_t TAP_EventHandler(uint32_t event, uint32_t param1, uint32_t /*param2*/) {
  switch (event & 0xFFFF) {
    case EVT_IDLE: OnIdle(); break;
    case EVT_KEY: OnKey(param1); break;
    default: break;
  }
  return 0;  // every key is consumed while the game runs
}

int32_t TAP_Main(void) {
  // Without a usable firmware description file nothing of the start-up runs; a missing
  // one gives day 0, in 1858.
  if (!FirmwareDateAccepted()) {
    TAP_Exit();
    return 0;
  }
  TAP_Channel_GetCurrent(&svcType, &svcNum);
  HDD_ChangeDir("/ProgramFiles");
  if (TAP_Hdd_Exist("Settings") == 0) TAP_Hdd_Create("Settings", 0xE0);
  HDD_ChangeDir("Settings");
  if (TAP_Hdd_Exist("Plimbo") == 0) TAP_Hdd_Create("Plimbo", 0xE0);
  HDD_ChangeDir("Plimbo");
  Red_Sound = TAP_Wav_PlayerOpen("red.wav");
  Green_Sound = TAP_Wav_PlayerOpen("green.wav");
  Yellow_Sound = TAP_Wav_PlayerOpen("yellow.wav");
  Blue_Sound = TAP_Wav_PlayerOpen("blue.wav");
  Fail_Sound = TAP_Wav_PlayerOpen("fail.wav");
  Win_Sound = TAP_Wav_PlayerOpen("win.wav");
  // Keys pass through the hook from now on; without it the plug-in runs untranslated.
  KeyTranslate(1, TAP_EventHandler);
  ResetValues();
  ShowPlayfield();
  return 1;
}

int32_t __TAP_Init_(TapEntryPoints* entry) {
  entry->main = TAP_Main;
  entry->eventHandler = TAP_EventHandler;
  return 0;
}

}  // extern "C"
