// For test plug-ins that go past the receiver on purpose: the page the child shares with
// its parent (the state, a frame and the ring of events), found as the one shared writable
// mapping of exactly its size in /proc/self/maps. The supervisor's tests hold the size to
// the supervisor's own.
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

static const unsigned long kTestSharedPageBytes = 4096ul + 720ul * 576 * 4 + (1ul << 20);

static inline uint32_t* findSharedPage() {
  int fd = (int)syscall(SYS_openat, AT_FDCWD, "/proc/self/maps", O_RDONLY, 0);
  if (fd < 0) return 0;
  static char maps[1 << 16];
  long got = 0, n;
  while (got < (long)sizeof maps - 1 && (n = syscall(SYS_read, fd, maps + got, sizeof maps - 1 - got)) > 0) got += n;
  syscall(SYS_close, fd);
  maps[got] = 0;
  for (char* at = maps; *at;) {
    char* end;
    unsigned long from = strtoul(at, &end, 16), to = strtoul(end + 1, &end, 16);
    if (to - from >= kTestSharedPageBytes && to - from < kTestSharedPageBytes + 4096 && end[1] == 'r' &&
        end[2] == 'w' && end[4] == 's') {
      return (uint32_t*)from;
    }
    while (*at && *at != '\n') ++at;
    if (*at) ++at;
  }
  return 0;
}
