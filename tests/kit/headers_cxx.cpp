// The public headers in C++, with an identity block and an entry point as a plug-in has them.
#include "receiver/tap.h"
#include "receiver/tap_identity.h"
#include "text/font.h"

TAP_IDENTITY_BLOCK(0x8000FFF2, "Header check", "Receiver", "C++", "Jan 4 2027");

namespace {
int32_t Start() { return TAP_GetTick() != 0; }
uint32_t Handle(uint32_t event, uint32_t param1, uint32_t) {
  return (event & 0xFFFF) == EVT_KEY && param1 == RKEY_Exit ? 0 : param1;
}
}  // namespace

extern "C" int32_t KitHeaderCheckInit(TapEntryPoints* entry) {
  entry->main = Start;
  entry->eventHandler = Handle;
  return FM_GetStringWidth("x", &Display_Dots_20_FontData) > 0 && sizeof(GdRecord) >= 16;
}
