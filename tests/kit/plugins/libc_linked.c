/* A plug-in linked as an ordinary shared library, with the C library. */
#include <stdio.h>

#include "receiver/tap_identity.h"

TAP_IDENTITY_BLOCK(0x8000FFF3, "Linked with libc", "Receiver", "a mistake", "Jan 4 2027");

static int32_t Start(void) {
  printf("hello\n");
  return 1;
}

static uint32_t Handle(uint32_t event, uint32_t param1, uint32_t param2) {
  (void)event, (void)param2;
  return param1;
}

int32_t __TAP_Init_(TapEntryPoints* entry) {
  entry->main = Start;
  entry->eventHandler = Handle;
  return 0;
}
