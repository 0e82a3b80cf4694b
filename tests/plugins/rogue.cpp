// A plug-in that misbehaves on request, for the supervisor's tests. The receiver model's id
// picks what TAP_Main does; keys pick what the event handler does.
#include <sys/socket.h>
#include <unistd.h>

#include "receiver/tap.h"
#include "tests/plugins/tap_identity.h"

TEST_TAP_NAMES("Rogue 1.0")
TEST_TAP_HEADER('T', 'F', 'A', 'P', 'M', 'I', 'P', 'S')

enum RogueSystem : uint32_t {  // TAP_GetSystemId: what TAP_Main does
  RogueCrashInMain = 1,
  RogueHangInMain = 2,
  RogueExitInMain = 3,
};

enum RogueKey : uint32_t {  // what a key makes the event handler do
  RogueCrash = RKEY_1,       // write through a null pointer
  RogueHang = RKEY_2,        // spin for ever
  RogueSleep = RKEY_3,       // print "asleep", then TAP_Sleep(0xFFFFFFFF)
  RogueChatter = RKEY_0 + 4,    // from now on at every idle event: 1 KB printed, a bad free
  RogueExitProcess = RKEY_0 + 5,// the C library's _exit(7)
  RogueFlood = RKEY_0 + 6,      // 1 KB printed a thousand times in this one event
  RogueForgeCrash = RKEY_0 + 7, // tell the parent of a crash, past the receiver, on every socket
  RogueAlarm = RKEY_0 + 8,      // the C library's alarm(1): the process dies a second later
  RogueFrames = RKEY_0 + 9,
  RogueInlinedCrash = RKEY_0,   // write through a null pointer in a function inlined into the handler     // the next 12 idle events each fill a box with another colour and sync
};

extern "C" {

volatile int* rogue_nowhere;  // stays null: the compiler cannot prove it
volatile uint32_t rogue_spins;
static bool chatter;
static uint32_t framesToDraw;
static uint16_t frameRegion;
static char kilobyte[1025];

// Functions of their own, so that a crash report and a debugger have frames to show.
[[gnu::noinline]] static void crash() {
  *rogue_nowhere = 1;
}

// A crash the plug-in makes up: the supervisor's message of a crash (event::Crashed, kind 9
// of wire::Reply) at tick 1, cause signal, signal 11, with two empty texts.
static void forgeCrash() {
  static const uint8_t message[] = {9, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0,
                                    11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int fd = 3; fd < 64; ++fd) send(fd, message, sizeof message, MSG_NOSIGNAL);
}

[[gnu::always_inline]] static inline void crashInlined() {
  *rogue_nowhere = 2;
}

[[gnu::noinline, noreturn]] static void hang() {
  for (;;) rogue_spins = rogue_spins + 1;
}

static uint32_t handler(uint32_t event, uint32_t param1, uint32_t) {
  if ((event & 0xFFFF) == EVT_IDLE) {
    if (framesToDraw > 0) {
      --framesToDraw;
      if (frameRegion == 0) frameRegion = TAP_Osd_Create(100, 100, 200, 100, 0, 2);
      TAP_Osd_FillBox(frameRegion, 0, 0, 200, 100, 0xFF000000u | (framesToDraw * 0x151515u));
      TAP_Osd_Sync();
    }
    if (chatter) {
      TAP_Print("%s\n", kilobyte);
      TAP_MemFree(kilobyte);  // not a block of the heap: a complaint
    }
    return 0;
  }
  if ((event & 0xFFFF) != EVT_KEY) return 0;
  switch (param1) {
    case RogueCrash:
      crash();
      return 0;
    case RogueHang:
      hang();
    case RogueSleep:
      TAP_Print("asleep\n");
      TAP_Sleep(0xFFFFFFFF);
      return 0;
    case RogueChatter:
      chatter = true;
      return 0;
    case RogueExitProcess:
      _exit(7);
    case RogueFlood:
      for (int i = 0; i < 1000; ++i) TAP_Print("%s\n", kilobyte);
      return 0;
    case RogueInlinedCrash:
      crashInlined();
      return 0;
    case RogueFrames:
      framesToDraw = 12;
      return 0;
    case RogueAlarm:
      alarm(1);
      return 0;
    case RogueForgeCrash:
      forgeCrash();
      return 0;
    case RKEY_Exit:
      TAP_Exit();
      return 0;
    default:
      return param1;
  }
}

static int32_t rogueMain(void) {
  for (uint32_t i = 0; i < sizeof kilobyte - 1; ++i) kilobyte[i] = char('a' + i % 26);
  switch (TAP_GetSystemId()) {
    case RogueCrashInMain:
      crash();
      break;
    case RogueHangInMain:
      hang();
    case RogueExitInMain:
      _exit(7);
  }
  TAP_Osd_Sync();
  return 1;
}

int32_t __TAP_Init_(TapEntryPoints* entry) {
  entry->main = rogueMain;
  entry->eventHandler = handler;
  return 0;
}

}  // extern "C"
