// A plug-in file with an identity block and no registration entry.
#include "tests/plugins/tap_identity.h"

TEST_TAP_NAMES("No entry")
TEST_TAP_HEADER('T', 'F', 'A', 'P', 'M', 'I', 'P', 'S')
