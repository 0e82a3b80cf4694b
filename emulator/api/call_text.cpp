/*
 * Writes single call arguments as text. Each append adds to the end of the string that appendCall
 * builds, and the argument's type picks the overload.
 */
#include "emulator/api/call_text.h"

#include <dlfcn.h>

#include <cstdio>

namespace emu {

namespace call_arg {

void append(std::string& out, const char* text) {
  if (!text) {
    out += '0';
    return;
  }
  out += '"';
  for (const char* p = text; *p; ++p) {
    auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out += char(byte);
    } else {
      char escaped[5];
      // Room for a backslash, an x, two hex digits and the terminator: a newline becomes \x0A.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  out += '"';
}

void append(std::string& out, const GdRecord* gd) {
  if (!gd) {
    out += '0';
    return;
  }
  Dl_info info{};
  // dladdr finds the nearest symbol at or below the address, so only an exact start counts as this
  // record's name.
  if (dladdr(gd, &info) && info.dli_sname && info.dli_saddr == gd) {
    out += info.dli_sname;
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "gd@0x%llx", static_cast<unsigned long long>(uintptr_t(gd)));
  out += text;
}

void append(std::string& out, Colour colour) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(colour.value));
  out += text;
}

void appendPointer(std::string& out, const void* pointer) { out += pointer ? "ptr" : "0"; }

}  // namespace call_arg

}  // namespace emu
