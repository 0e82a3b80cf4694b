// The record of every interface call a plug-in makes: one entry per call, written as
// Name(arg,arg,...) with no spaces and no result.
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
#include <vector>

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

class CallLog {
 public:
  template <class... Args>
  void record(std::string_view name, const Args&... args) {
    if (!recording_) return;
    std::string entry(name);
    entry += '(';
    bool first = true;
    ((entry += first ? "" : ",", first = false, call_arg::append(entry, args)), ...);
    entry += ')';
    entries_.push_back(std::move(entry));
  }

  std::vector<std::string> startingWith(std::string_view prefix) const;
  const std::vector<std::string>& entries() const { return entries_; }
  void clear() { entries_.clear(); }
  // A long session (play on the real clock) may stop keeping entries; tests keep them.
  void setRecording(bool on) { recording_ = on; }

 private:
  std::vector<std::string> entries_;
  bool recording_ = true;
};

}  // namespace emu
