/* A plug-in that calls what the receiver does not implement. */
#include "receiver/tap_identity.h"

TAP_IDENTITY_BLOCK(0x8000FFF4, "Unknown call", "Receiver", "a mistake", "Jan 4 2027");

extern int32_t (*TAP_Osd_Ctrl)(uint16_t region, uint32_t control);

static int32_t Start(void) { return TAP_Osd_Ctrl(1, 0); }

static uint32_t Handle(uint32_t event, uint32_t param1, uint32_t param2) {
  (void)event, (void)param2;
  return param1;
}

int32_t __TAP_Init_(TapEntryPoints* entry) {
  entry->main = Start;
  entry->eventHandler = Handle;
  return 0;
}
