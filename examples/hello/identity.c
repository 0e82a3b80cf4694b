/* The identity block the receiver shows and checks before it loads the plug-in. */
#include "receiver/tap_identity.h"

TAP_IDENTITY_BLOCK(0x8000F001, "Hello 1.0", "A plug-in developer", "Says hello, saves a file and plays a sound",
                   "Jan 4 2027");
