// A plug-in whose constructor crashes: the system loader runs it while loading the file,
// before the receiver has called anything.
#include "receiver/tap.h"
#include "tests/plugins/tap_identity.h"

TEST_TAP_NAMES("Crash on load 1.0")
TEST_TAP_HEADER('T', 'F', 'A', 'P', 'M', 'I', 'P', 'S')

extern "C" {

volatile int* crash_on_load_nowhere;

__attribute__((constructor)) static void crashWhileLoading() { *crash_on_load_nowhere = 1; }

int32_t __TAP_Init_(TapEntryPoints*) { return 0; }

}  // extern "C"
