// Folder change that does not assume the receiver's success value and that retries
// a name in UTF-8 when the disk stores it that way.
#include <string.h>

#include "firmware/fis.h"

namespace {

// Receivers differ in what TAP_Hdd_ChangeDir returns for success: the first call of a
// run enters a folder that always exists and keeps the value it got.
int32_t ReturnTypeToBeChecked = 1;
int32_t ChDirSuccessful = 0;

constexpr uint32_t kRetryBufferSize = 256;

// The length of `name` once converted, or kRetryBufferSize when it would not fit.
uint32_t ConvertedLength(const char* name) {
  uint32_t length = 0;
  for (; *name != '\0' && length < kRetryBufferSize; ++name)
    length += static_cast<uint8_t>(*name) < 0x80 ? 1 : 2;
  return length;
}

}  // namespace

extern "C" int32_t HDD_ChangeDir(const char* name) {
  if (ReturnTypeToBeChecked != 0) {
    ChDirSuccessful = static_cast<int32_t>(TAP_Hdd_ChangeDir("/ProgramFiles"));
    ReturnTypeToBeChecked = 0;
  }
  if (name == nullptr) return 0;
  if (static_cast<int32_t>(TAP_Hdd_ChangeDir(name)) == ChDirSuccessful) return 1;

  // A converted name that does not fit with its terminator is not tried.
  if (ConvertedLength(name) >= kRetryBufferSize) return 0;
  char converted[kRetryBufferSize];
  StrToUTF8(name, converted);
  return static_cast<int32_t>(TAP_Hdd_ChangeDir(converted)) == ChDirSuccessful ? 1 : 0;
}
