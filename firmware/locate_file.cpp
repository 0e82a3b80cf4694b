// Finds a file among the plug-in folders of the receiver's disk and leaves the receiver
// in the folder that holds it, so that the file opens by its bare name.
#include <string.h>

#include "firmware/fis.h"

namespace {

// The search itself. The deeper folders are tried after the shallower ones, so the
// deepest find wins; `returnFolder` is where the receiver is to go back to at the end
// (empty: stay).
int32_t Search(const char* file, const char* subfolder, char* returnFolder) {
  if (TAP_Hdd_Exist(file) != 0) return LocatedInCurrent;
  HDD_TAP_GetCurrentDir(returnFolder);
  int32_t result = LocatedNowhere;
  if (HDD_ChangeDir("/ProgramFiles") == 0) return result;
  if (TAP_Hdd_Exist(file) != 0) {
    strcpy(returnFolder, "/ProgramFiles");
    result = LocatedInProgramFiles;
  }
  if (HDD_ChangeDir("Settings") == 0) return result;
  if (TAP_Hdd_Exist(file) != 0) {
    strcpy(returnFolder, "/ProgramFiles/Settings");
    result = LocatedInSettings;
  }
  // Only a folder below this one counts: an absolute name is passed over.
  if (subfolder == nullptr || subfolder[0] == '\0' || subfolder[0] == '/') return result;
  if (HDD_ChangeDir(subfolder) != 0 && TAP_Hdd_Exist(file) != 0) {
    returnFolder[0] = '\0';
    result = LocatedInSubfolder;
  }
  return result;
}

}  // namespace

extern "C" int32_t INILocateFile(const char* file, const char* subfolder) {
  char returnFolder[kFolderPathSize];
  memset(returnFolder, 0, sizeof returnFolder);
  const int32_t result = file != nullptr ? Search(file, subfolder, returnFolder) : LocatedNowhere;
  if (returnFolder[0] != '\0') HDD_ChangeDir(returnFolder);
  return result;
}
