// A call written out as the call log and the complaints show it: Name(arg,arg,...) with
// no spaces and no result.
//   integers   decimal, as their parameter type (signed stays signed)
//   Colour     0x + 8 upper-case hex digits
//   GdRecord*  its symbol name (dladdr), else gd@0x...
//   strings    in double quotes, bytes outside printable ASCII as \xNN
//   pointers   0 when null, else ptr
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

struct GdRecord;

namespace emu {

struct Colour {
  uint32_t value;
};

namespace call_arg {
void append(std::string& out, const char* text);
void append(std::string& out, const GdRecord* gd);
void append(std::string& out, Colour colour);
void appendPointer(std::string& out, const void* pointer);
template <class T>
void append(std::string& out, T value) {
  if constexpr (std::is_pointer_v<T>) {
    appendPointer(out, value);
  } else if constexpr (std::is_signed_v<T>) {
    out += std::to_string(int64_t(value));
  } else {
    out += std::to_string(uint64_t(value));
  }
}
}  // namespace call_arg

// Appends the call; the argument at `colourAt` (if any) is an integer written as a Colour.
template <class... Args>
void appendCall(std::string& out, std::string_view name, int colourAt, const Args&... args) {
  out += name;
  out += '(';
  int at = 0;
  [[maybe_unused]] auto one = [&](const auto& value) {
    if (at) out += ',';
    if constexpr (std::is_integral_v<std::decay_t<decltype(value)>>) {
      if (at == colourAt) {
        call_arg::append(out, Colour{uint32_t(value)});
        ++at;
        return;
      }
    }
    call_arg::append(out, value);
    ++at;
  };
  (one(args), ...);
  out += ')';
}

template <class... Args>
std::string callText(std::string_view name, const Args&... args) {
  std::string text;
  appendCall(text, name, -1, args...);
  return text;
}

}  // namespace emu
