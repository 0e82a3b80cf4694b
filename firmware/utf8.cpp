// 8-bit (ISO 8859-1) names to UTF-8: every byte from 0x80 up becomes two bytes.
#include "firmware/fis.h"

extern "C" {

uint32_t CharToUTF8(const char* c) {
  if (c == nullptr) return 0;
  const uint32_t byte = static_cast<uint8_t>(*c);
  if (byte < 0x80) return byte;
  return 0xC080 | ((byte & 0xC0) << 2) | (byte & 0x3F);
}

void StrToUTF8(const char* source, char* destination) {
  if (source == nullptr || destination == nullptr) return;
  for (; *source != '\0'; ++source) {
    if (static_cast<uint8_t>(*source) < 0x80) {
      *destination++ = *source;
      continue;
    }
    const uint32_t pair = CharToUTF8(source);
    *destination++ = static_cast<char>(pair >> 8);
    *destination++ = static_cast<char>(pair & 0xFF);
  }
  *destination = '\0';
}

}  // extern "C"
