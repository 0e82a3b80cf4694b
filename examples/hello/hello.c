/* hello: a region with a line of text, the remote's OK and EXIT keys, a sound, a file
 * written and read back, and a clean exit. */
#include <stdint.h>

#include "receiver/tap.h"
#include "text/font.h"

enum { kLeft = 160, kTop = 188, kWidth = 400, kHeight = 200 };
#define BACKGROUND 0xFF203050u
#define TEXT_COLOUR 0xFFFFFFFFu

static const char kGreeting[] = "Hello from the disk";
static uint16_t region;
static uint32_t sound;
static uint32_t presses;
static char readBack[sizeof kGreeting];

static void Draw(void) {
  char line[64];
  TAP_Osd_FillBox(region, 0, 0, kWidth, kHeight, BACKGROUND);
  FM_PutString(region, 10, 30, kWidth - 10, "Hello, receiver", TEXT_COLOUR, 0, &Display_Dots_20_FontData,
               TruncateEndEllipsis, AlignCentre);
  FM_PutString(region, 10, 80, kWidth - 10, readBack, TEXT_COLOUR, 0, &Display_Dots_20_FontData,
               TruncateEndEllipsis, AlignCentre);
  TAP_SPrint(line, "OK pressed %u times", (unsigned)presses);
  FM_PutString(region, 10, 130, kWidth - 10, line, TEXT_COLOUR, 0, &Display_Dots_20_FontData,
               TruncateEndEllipsis, AlignCentre);
  TAP_Osd_Sync();
}

/* Writes the greeting into hello.txt in the start folder and reads it back. */
static int SaveAndLoad(void) {
  TapFile* file = TAP_Hdd_Create("hello.txt", 0);
  if (!file) return 0;
  uint32_t written = TAP_Hdd_Fwrite(kGreeting, sizeof kGreeting - 1, 1, file);
  TAP_Hdd_Fclose(file);
  file = TAP_Hdd_Fopen("hello.txt");
  if (!file || written != 1) return 0;
  uint32_t length = TAP_Hdd_Flen(file);
  uint32_t read = length < sizeof readBack ? TAP_Hdd_Fread(readBack, length, 1, file) : 0;
  TAP_Hdd_Fclose(file);
  return read == 1;
}

static uint32_t TAP_EventHandler(uint32_t event, uint32_t param1, uint32_t param2) {
  (void)param2;
  if ((event & 0xFFFF) != EVT_KEY) return 0;
  if (param1 == RKEY_Ok) {
    ++presses;
    TAP_Wav_PlayerStart(sound, 0);
    Draw();
    return 0;
  }
  if (param1 == RKEY_Exit) {
    TAP_Osd_Delete(region);
    TAP_Hdd_Delete("hello.txt");
    TAP_Print("hello: bye after %u presses\n", (unsigned)presses);
    TAP_Exit();
    return 0;
  }
  return param1; /* every other key goes on to the receiver */
}

static int32_t TAP_Main(void) {
  region = TAP_Osd_Create(kLeft, kTop, kWidth, kHeight, 0, 2);
  if (!region || !SaveAndLoad()) {
    TAP_Print("hello: no region or no file\n");
    if (region) TAP_Osd_Delete(region);
    TAP_Exit();
    return 0;
  }
  sound = TAP_Wav_PlayerOpen("hello.wav");
  Draw();
  return 1; /* stay resident: the receiver sends the events from now on */
}

int32_t __TAP_Init_(TapEntryPoints* entry) {
  entry->main = TAP_Main;
  entry->eventHandler = TAP_EventHandler;
  return 0;
}
