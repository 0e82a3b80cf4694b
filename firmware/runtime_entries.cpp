// The two run-time entry points the plug-in defines for itself. They are exported by
// name for the receiver's firmware; no code of the plug-in calls them.
//
// This file goes into the plug-in only. A program that links it would find its own
// `abort` replaced by one that never ends the process.
#include "firmware/fis.h"

extern "C" {

void* __builtin_new(uint32_t size) {
  TAP_Print("__builtin_new. size=%d\n", static_cast<int32_t>(size));
  return TAP_MemAlloc(size);
}

// Parks the calling thread for good: the receiver's process goes on.
[[noreturn]] void abort(void) {
  for (;;) TAP_Sleep(1000);
}

}  // extern "C"
