// In-place edits of a zero-terminated string, used to cut a text and mark the cut.
#include <string.h>

#include "receiver/tap.h"
#include "text/font.h"

void DeleteAt(char* s, int32_t pos, int32_t count) {
  const int32_t length = static_cast<int32_t>(strlen(s));
  if (pos < 0 || pos >= length || count < 0 || count > length - pos) return;
  // Byte by byte from the front, terminator included: source and destination overlap.
  for (int32_t from = pos + count, to = pos; from <= length; ++from, ++to) s[to] = s[from];
}

void InsertAt(char* s, int32_t pos, const char* insertion) {
  const int32_t length = static_cast<int32_t>(strlen(s));
  if (pos >= length) {
    strcat(s, insertion);
    return;
  }
  if (pos < 0) pos = 0;
  const int32_t n = static_cast<int32_t>(strlen(insertion));
  s[length + n] = 0;
  // From the back, so that no byte is overwritten before it has moved.
  for (int32_t from = length - 1; from >= pos; --from) s[from + n] = s[from];
  TAP_MemCpy(s + pos, insertion, static_cast<uint32_t>(n));
}
