// The firmware description file "FirmwareTMS.dat": read whole at the first request,
// checked, and held for the rest of the run; callers get pointers into the held block.
#include "firmware/fis.h"

namespace {

constexpr const char kFileName[] = "FirmwareTMS.dat";

uint8_t* FWDATBin = nullptr;  // the held file, or null
uint32_t FWDATLength = 0;     // its length in bytes

void Release() {
  TAP_MemFree(FWDATBin);
  FWDATBin = nullptr;
  FWDATLength = 0;
}

// Finds the file and reads it into FWDATBin; the caller has saved the current folder.
int32_t ReadFile() {
  if (INILocateFile(kFileName, nullptr) == LocatedNowhere) return 0;
  TapFile* file = TAP_Hdd_Fopen(kFileName);
  if (file == nullptr) return 0;
  const uint32_t length = TAP_Hdd_Flen(file);
  FWDATBin = static_cast<uint8_t*>(TAP_MemAlloc_Chk("LoadFirmwareDat", length));
  if (FWDATBin == nullptr) {
    TAP_Hdd_Fclose(file);
    return 0;
  }
  FWDATLength = length;
  // The block is as long as the file was when it was sized: a file that has grown or
  // shrunk since is not read into it.
  const uint32_t read = TAP_Hdd_Flen(file) == length ? TAP_Hdd_Fread(FWDATBin, length, 1, file) : 0;
  TAP_Hdd_Fclose(file);
  if (read == 0) {
    Release();
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

int32_t LoadFirmwareDat(FirmwareDatHeader** header, FirmwareDatEntry** entries, uint8_t** afterEntries) {
  // A held block is checked again but the disk and the current folder are left alone.
  const bool held = FWDATBin != nullptr;
  if (!held) {
    if (HDD_TAP_PushDir() == 0) return 0;
    if (ReadFile() == 0) {
      HDD_TAP_PopDir();
      return 0;
    }
  }
  const int32_t usable = FirmwareDatUsable(FWDATBin, FWDATLength);
  if (usable == 0) {
    Release();
  } else {
    FirmwareDatHeader* start = reinterpret_cast<FirmwareDatHeader*>(FWDATBin);
    FirmwareDatEntry* first = reinterpret_cast<FirmwareDatEntry*>(FWDATBin + sizeof(FirmwareDatHeader));
    if (header != nullptr) *header = start;
    if (entries != nullptr) *entries = first;
    if (afterEntries != nullptr) *afterEntries = reinterpret_cast<uint8_t*>(first + start->recordCount);
  }
  if (!held) HDD_TAP_PopDir();
  return usable;
}

uint32_t FirmwareDatMJD(void) {
  FirmwareDatHeader* header = nullptr;
  if (LoadFirmwareDat(&header, nullptr, nullptr) == 0) return 0;
  return TAP_MakeMjd(header->year, header->month, header->day);
}

}  // extern "C"
