// The current folder as the firmware records it for the plug-in's task, and a stack of
// saved folders so that an operation can wander through the disk and come back.
#include <string.h>

#include "firmware/fis.h"

namespace {

constexpr uint32_t kPrefix = 7;

// The length of `text`, or kFolderPathSize when it is that long or longer.
uint32_t BoundedLength(const char* text) {
  uint32_t length = 0;
  while (length < kFolderPathSize && text[length] != '\0') ++length;
  return length;
}

}  // namespace

extern "C" {

char TAPDirStack[kDirStackEntries][kFolderPathSize] = {};
int32_t TAPDirStackDepth = -1;

int32_t HDD_TAP_GetCurrentDir(char* path) {
  TapTaskEntry* table = FIS_vTAPTable();
  const int32_t* index = FIS_vCurTapTask();
  if (table == nullptr || index == nullptr) {
    if (path != nullptr) path[0] = '\0';
    return CurrentDirNoTables;
  }
  if (path == nullptr) return CurrentDirRead;
  const TapFolderInfo* folder = table[*index].currentFolder;
  if (folder == nullptr || folder->folderPath == nullptr) return CurrentDirRead;
  // The firmware writes its mount point ("/mnt/hd") before the disk's own path.
  const char* own = folder->folderPath;
  for (uint32_t i = 0; i < kPrefix; ++i, ++own)
    if (*own == '\0') return CurrentDirRead;  // no path behind a prefix
  // A path that does not fit is saved as none at all, as for a task without a folder
  // record: a cut one would name another folder, and an empty one changes no folder.
  if (BoundedLength(own) >= kFolderPathSize) {
    path[0] = '\0';
    return CurrentDirRead;
  }
  strcpy(path, own);
  return CurrentDirRead;
}

int32_t HDD_TAP_PushDir(void) {
  if (TAPDirStackDepth + 1 >= kDirStackEntries) return 0;
  ++TAPDirStackDepth;
  if (HDD_TAP_GetCurrentDir(TAPDirStack[TAPDirStackDepth]) != CurrentDirRead) {
    --TAPDirStackDepth;
    return 0;
  }
  return 1;
}

int32_t HDD_TAP_PopDir(void) {
  if (TAPDirStackDepth < 0) return 0;
  --TAPDirStackDepth;
  return HDD_ChangeDir(TAPDirStack[TAPDirStackDepth + 1]);
}

}  // extern "C"
