// A plug-in that replays bytes a fuzzer chose, for the harness of the parent's reader of
// its child: from the file fuzz.bin on the disk, first words into the shared page (found in
// /proc/self/maps, so only without the sandbox), then the rest straight onto the socket to
// the parent, past the receiver. Then it stays, and replays the socket bytes again at each
// key.
//   byte 0             how many page words follow (at most 16)
//   5 bytes each       the word's index in the page (0-7), then its value, little-endian
//   the rest           written to the socket as it is
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "receiver/tap.h"
#include "tests/plugins/shared_page_finder.h"
#include "tests/plugins/tap_identity.h"

TEST_TAP_NAMES("Replay 1.0")
TEST_TAP_HEADER('T', 'F', 'A', 'P', 'M', 'I', 'P', 'S')

extern "C" {

static unsigned char* input;
static uint32_t inputSize, socketFrom;

static int parentSocket() {
  for (int fd = 3; fd < 1024; ++fd) {
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode)) return fd;
  }
  return -1;
}


static void replaySocket() {
  const int fd = parentSocket();
  if (fd >= 0 && socketFrom < inputSize) syscall(SYS_write, fd, input + socketFrom, inputSize - socketFrom);
}

static uint32_t handler(uint32_t event, uint32_t param1, uint32_t) {
  if ((event & 0xFFFF) == EVT_KEY) replaySocket();
  return param1;
}

static int32_t replayMain(void) {
  TapFile* file = TAP_Hdd_Fopen("fuzz.bin");
  if (!file) return 0;
  inputSize = TAP_Hdd_Flen(file);
  input = (unsigned char*)TAP_MemAlloc(inputSize + 1);
  if (!input || TAP_Hdd_Fread(input, 1, inputSize, file) != inputSize) inputSize = 0;
  TAP_Hdd_Fclose(file);
  uint32_t words = inputSize > 0 ? input[0] : 0;
  if (words > 16) words = 16;
  socketFrom = 1 + 5 * words;
  if (volatile uint32_t* page = words ? findSharedPage() : 0) {
    for (uint32_t i = 0; i < words && 1 + 5 * i + 5 <= inputSize; ++i) {
      const unsigned char* at = input + 1 + 5 * i;
      page[at[0] % 8] = uint32_t(at[1]) | uint32_t(at[2]) << 8 | uint32_t(at[3]) << 16 | uint32_t(at[4]) << 24;
    }
  }
  replaySocket();
  return 1;
}

int32_t __TAP_Init_(TapEntryPoints* entry) {
  entry->main = replayMain;
  entry->eventHandler = handler;
  return 0;
}

}  // extern "C"
