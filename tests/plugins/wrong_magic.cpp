// A plug-in file whose header holds another magic.
#include "receiver/tap.h"
#include "tests/plugins/tap_identity.h"

TEST_TAP_NAMES("Wrong magic")
TEST_TAP_HEADER('T', 'F', 'A', 'P', 'A', 'R', 'M', '!')

extern "C" int32_t __TAP_Init_(TapEntryPoints*) { return 0; }
