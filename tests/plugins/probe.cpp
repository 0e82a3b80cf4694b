// A plug-in that exercises the receiver: it covers the screen at start, counts idle
// events, leaves on keys, and makes every interface call on request. Its exported
// variables and functions let a test steer it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include "receiver/tap.h"
#include "tests/plugins/tap_identity.h"

TEST_TAP_NAMES("Probe 1.0")
TEST_TAP_HEADER('T', 'F', 'A', 'P', 'M', 'I', 'P', 'S')

enum ProbeKey : uint32_t {
  ProbeLeaveLeaking = RKEY_1,  // allocate a block and leave
  ProbeCallEverything = RKEY_2,
  ProbeDrawBrokenRecord = RKEY_3,  // draw a record of an unknown version, then sync
  ProbeReport = RKEY_0 + 4,        // print one line of what the receiver gives it (below)
};

// One pixel, 0x80102030, as the zlib stream of its layout with alpha: the layout byte 4,
// the row's filter None, then blue, green, red, alpha.
static const uint8_t kPixel[] = {0x78, 0xDA, 0x63, 0x61, 0x30, 0x50, 0x10, 0x68, 0x00, 0x00, 0x01, 0xDE, 0x00, 0xE5};

extern "C" {

extern const GdRecord _probePixelGd = {1, 0, 1, 2, kPixel, 4, 1, 1};
extern const GdRecord _probeBrokenGd = {9, 0, 1, 2, kPixel, 4, 1, 1};

int32_t probe_main_exits;  // TAP_Main leaves at once and returns 0
int32_t probe_idle_count;
uint16_t probe_region;

// The firmware's way of finding one of its objects.
void* probe_resolve(const char* name) {
  void* program = dlopen(0, RTLD_LAZY | RTLD_GLOBAL);
  if (!program) return 0;
  void* address = dlsym(program, name);
  const char* error = dlerror();
  dlclose(program);
  return error ? 0 : address;
}

// Writes a line to a pseudo-terminal; 1 when it opened.
int32_t probe_terminal(const char* path, const char* text) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return 0;
  uint32_t length = 0;
  while (text[length]) ++length;
  write(fd, text, length);
  close(fd);
  return 1;
}

// Writes to a descriptor it did not open (its standard output, say), then closes it:
// 1 for each that succeeded.
int32_t probe_write_and_close(int32_t fd, const char* text) {
  uint32_t length = 0;
  while (text[length]) ++length;
  return (write(fd, text, length) == int32_t(length)) + (close(fd) == 0);
}

static void callEverything() {
  int32_t type = 0, num = 0;
  uint16_t year = 0;
  uint8_t month = 0, day = 0, weekDay = 0;
  char text[32];
  TAP_Osd_FillBox(probe_region, 1, 2, 3, 4, 0xFF00FF00);
  TAP_Osd_PutGd(probe_region, -5, 7, &_probePixelGd, 1);
  uint32_t* box = TAP_Osd_SaveBox(probe_region, 0, 0, 2, 2);
  TAP_Osd_RestoreBox(probe_region, 0, 0, 2, 2, box);
  TAP_MemFree(box);
  TAP_Osd_Sync();
  TAP_ExitNormal();
  TAP_EnterNormal();
  TAP_GetTick();
  TAP_Sleep(3);
  TAP_Channel_GetCurrent(&type, &num);
  TAP_Channel_Stop(1);
  TAP_Channel_Start(1, type, num);
  TAP_Hdd_ChangeDir("/");
  TAP_Hdd_Exist("caf\xE9");
  TAP_Hdd_Create("Folder", 0xE0);
  TAP_Hdd_Fclose(TAP_Hdd_Create("file.bin", 0));
  TapFile* file = TAP_Hdd_Fopen("file.bin");
  TAP_Hdd_Fread(text, 1, TAP_Hdd_Flen(file), file);
  TAP_Hdd_Fclose(file);
  TAP_Wav_PlayerStart(TAP_Wav_PlayerOpen("none.wav"), 0);
  void* block = TAP_MemAlloc(16);
  TAP_MemCpy(block, text, 16);
  TAP_MemFree(block);
  TAP_SPrint(text, "%d-%s", -7, "x");
  TAP_Print("%s\n", text);
  TAP_ExtractMjd(TAP_MakeMjd(2010, 11, 18), &year, &month, &day, &weekDay);
  TAP_GetSystemId();
  TAP_GetVersion();
  TAP_Osd_Delete(probe_region);
}

// "changedir=1 pts=0 alloc=1 osdInfo=1 tapTask=1 curTapTask=1": what TAP_Hdd_ChangeDir("/")
// gives, the first of /dev/pts/0..19 that opens (-1: none), whether a 64-byte block comes,
// and which firmware objects the loader finds.
static void report() {
  int32_t pts = -1;
  for (int32_t n = 0; n < 20 && pts < 0; ++n) {
    char path[16];
    TAP_SPrint(path, "/dev/pts/%d", n);
    int fd = open(path, O_WRONLY);
    if (fd >= 0) {
      close(fd);
      pts = n;
    }
  }
  void* block = TAP_MemAlloc(64);
  TAP_MemFree(block);
  const int changeDir = int(TAP_Hdd_ChangeDir("/"));
  const int osdInfo = probe_resolve("_osdInfo") != 0;
  const int tapTask = probe_resolve("_tapTask") != 0;
  const int curTapTask = probe_resolve("_curTapTask") != 0;
  TAP_Print("changedir=%d pts=%d alloc=%d osdInfo=%d tapTask=%d curTapTask=%d\n", changeDir, int(pts), block != 0,
            osdInfo, tapTask, curTapTask);
}

static uint32_t handler(uint32_t event, uint32_t param1, uint32_t) {
  if ((event & 0xFFFF) == EVT_IDLE) {
    ++probe_idle_count;
    return 0;
  }
  if ((event & 0xFFFF) != EVT_KEY) return 0;
  switch (param1) {
    case RKEY_Exit:
      TAP_Exit();
      return 0;
    case ProbeLeaveLeaking:
      TAP_MemAlloc(100);
      TAP_Exit();
      return 0;
    case ProbeCallEverything:
      callEverything();
      return 0;
    case ProbeDrawBrokenRecord:
      TAP_Osd_PutGd(probe_region, 0, 0, &_probeBrokenGd, 0);
      TAP_Osd_Sync();
      return 0;
    case ProbeReport:
      report();
      return 0;
    default:
      return param1;
  }
}

static int32_t probeMain(void) {
  if (probe_main_exits) {
    TAP_Exit();
    return 0;
  }
  probe_region = TAP_Osd_Create(0, 0, 720, 576, 0, 2);
  TAP_Osd_FillBox(probe_region, 0, 0, 720, 576, 0xFF0000FF);
  return 1;
}

int32_t __TAP_Init_(TapEntryPoints* entry) {
  entry->main = probeMain;
  entry->eventHandler = handler;
  return 0;
}

}  // extern "C"
