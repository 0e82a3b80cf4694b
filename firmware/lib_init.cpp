// The support layer's one-time initialisation and the receiver's system identifier.
#include "firmware/fis.h"

extern "C" {

int32_t LibInitialized = 0;
uint16_t ApplID = 0;
int32_t TAP_TableIndex = 0;

int32_t InitTAPex(void) {
  if (LibInitialized != 0) return 1;
  ApplID = static_cast<uint16_t>(TAP_GetVersion() & 0xFFFF);
  if (const int32_t* index = FIS_vCurTapTask()) TAP_TableIndex = *index;
  LibInitialized = 1;
  return 1;
}

uint32_t GetSysID(void) {
  if (LibInitialized == 0) InitTAPex();
  return TAP_GetSystemId() & 0xFFFF;
}

}  // extern "C"
