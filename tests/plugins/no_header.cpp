// A shared object with entry points but no "._tap_header": not a TAP.
#include "receiver/tap.h"

extern "C" int32_t __TAP_Init_(TapEntryPoints*) { return 0; }
