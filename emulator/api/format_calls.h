// TAP_SPrint and TAP_Print take their arguments the way printf does; these take them as a
// va_list, so that a layer in front of the two (the call log) can hand them on.
#pragma once

#include <cstdarg>

namespace emu::api {

void vsprint(char* buffer, const char* format, va_list args);
void vprint(const char* format, va_list args);

}  // namespace emu::api
