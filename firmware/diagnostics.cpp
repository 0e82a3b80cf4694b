// Checked allocation: a request the receiver cannot serve is reported as one line on the
// first of the receiver's pseudo-terminals that opens, so a terminal connected to the
// receiver at that moment sees it.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "firmware/fis.h"

extern "C" {
char puffer[1024] = {};
}

namespace {

constexpr const char kWarning[] = "TAP_MemAlloc_Chk Warning: TAP_MemAlloc(%d) returned NULL pointer @ %s\n";
// The warning's own characters: the format less its two conversions.
constexpr uint32_t kWarningText = sizeof kWarning - 1 - 4;
constexpr int32_t kTerminals = 20;

uint32_t DecimalLength(int32_t value) {
  uint32_t length = value < 0 ? 2 : 1;
  for (int64_t rest = value < 0 ? -int64_t(value) : value; rest >= 10; rest /= 10) ++length;
  return length;
}

}  // namespace

extern "C" {

void* TAP_MemAlloc_Chk(const char* requester, uint32_t size) {
  void* block = TAP_MemAlloc(size);
  if (block != nullptr) return block;
  const int32_t shown = static_cast<int32_t>(size);
  // The line must fit in puffer with its terminator: a longer name is cut.
  const uint32_t room = sizeof puffer - 1 - kWarningText - DecimalLength(shown);
  char cut[sizeof puffer];
  const char* name = requester != nullptr ? requester : "";
  if (strlen(name) > room) {
    strncpy(cut, name, room);
    cut[room] = '\0';
    name = cut;
  }
  TAP_SPrint(puffer, kWarning, shown, name);
  PrintNet(puffer);
  return nullptr;
}

void PrintNet(const char* text) {
  char terminal[16];
  for (int32_t n = 0; n < kTerminals; ++n) {
    TAP_SPrint(terminal, "/dev/pts/%d", n);
    const int fd = open(terminal, O_RDWR);
    if (fd < 0) continue;
    write(fd, text, strlen(text) + 1);  // with the terminating zero
    close(fd);
    return;
  }
}

}  // extern "C"
