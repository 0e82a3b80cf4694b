// The firmware support layer: folder changes, the firmware's own tables found by name,
// checked allocation, the folder stack and file search, the firmware description file
// and the remote key translation.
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

// Allocation that reports a failure as one line on the first pseudo-terminal that opens.
void* TAP_MemAlloc_Chk(const char* requester, uint32_t size);
void PrintNet(const char* text);
extern char puffer[1024];  // the last warning line

// A stack of saved folders, and a search for a file among the plug-in folders.
constexpr int32_t kDirStackEntries = 16;
constexpr uint32_t kFolderPathSize = 200;  // a saved path: 199 characters and the terminator
enum CurrentDirResult : int32_t {
  CurrentDirRead = 0,        // the tables were found: the path copied, or nothing when the task
                             // has none, or "" when it does not fit in kFolderPathSize bytes
  CurrentDirNoTables = -3,   // the task table or the current task index cannot be found
};
enum LocateResult : int32_t {
  LocatedNowhere = 0,
  LocatedInCurrent = 2,
  LocatedInSubfolder = 3,  // the folder named below /ProgramFiles/Settings
  LocatedInSettings = 4,   // /ProgramFiles/Settings
  LocatedInProgramFiles = 5,
};
int32_t HDD_TAP_GetCurrentDir(char* path);
int32_t HDD_TAP_PushDir(void);
int32_t HDD_TAP_PopDir(void);
int32_t INILocateFile(const char* file, const char* subfolder);
extern char TAPDirStack[kDirStackEntries][kFolderPathSize];
extern int32_t TAPDirStackDepth;

// The firmware description file "FirmwareTMS.dat": a dated header, then one record per
// receiver model. Little-endian, used in place.
constexpr uint32_t kFirmwareDatMagic = 0x12345678;
struct FirmwareDatHeader {
  uint32_t magic;
  uint8_t day;
  uint8_t month;  // January = 1
  uint16_t year;  // in full
  uint32_t reserved;  // 0
  uint32_t recordCount;
  uint8_t unread[4];
};
struct FirmwareDatEntry {
  uint16_t systemId;  // as TAP_GetSystemId gives it
  uint8_t unread0[318];
  uint32_t remoteType;  // 2: the remote whose keys are exchanged
  uint8_t unread1[24];
};
static_assert(sizeof(FirmwareDatHeader) == 20 && __builtin_offsetof(FirmwareDatHeader, year) == 6 &&
                  __builtin_offsetof(FirmwareDatHeader, recordCount) == 12,
              "FirmwareDatHeader is the file's 20-byte header");
static_assert(sizeof(FirmwareDatEntry) == 348 && __builtin_offsetof(FirmwareDatEntry, remoteType) == 320,
              "FirmwareDatEntry is the file's 348-byte record");

// 1 when a block of `length` bytes is a usable file: the magic, reserved 0, and every
// record it counts inside the block.
int32_t FirmwareDatUsable(const uint8_t* block, uint32_t length);
int32_t LoadFirmwareDat(FirmwareDatHeader** header, FirmwareDatEntry** entries, uint8_t** afterEntries);
uint32_t FirmwareDatMJD(void);

// The key hook in the plug-in's event-handler slot.
int32_t KeyTranslate(int32_t install, TapEventHandler handler);
uint32_t KeyTranslateHook(uint32_t event, uint32_t param1, uint32_t param2);
extern int32_t RemoteType;
extern TapEventHandler Original_TAP_EventHandler;

}  // extern "C"
