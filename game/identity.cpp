// The game's identity block, read by the receiver from the file before it loads it.
#include "receiver/tap_identity.h"

TAP_IDENTITY_BLOCK(0x80000113, "Plimbo 1.3", "Plimbo Team", "Color memory game", "Apr 24 2012");
