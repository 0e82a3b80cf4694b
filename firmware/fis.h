// The firmware support layer: folder changes, and the firmware's own tables found by name.
#pragma once

#include "receiver/tap.h"

extern "C" {

// Folder change that learns the receiver's success value and retries a name in UTF-8.
int32_t HDD_ChangeDir(const char* name);
void StrToUTF8(const char* source, char* destination);
uint32_t CharToUTF8(const char* c);

// Symbols of the running firmware.
void* TryResolve(const char* name);
OsdRegionInfo* FIS_vOsdMap(void);
TapTaskEntry* FIS_vTAPTable(void);
int32_t* FIS_vCurTapTask(void);
uint32_t GetOSDRegionWidth(uint32_t region);
int32_t InitTAPex(void);
uint32_t GetSysID(void);

extern int32_t LibInitialized;
extern uint16_t ApplID;
extern int32_t TAP_TableIndex;

}  // extern "C"
