#include "emulator/api/call_log.h"

#include <cstdarg>
#include <stdexcept>
#include <type_traits>

#include "emulator/api/call_text.h"
#include "emulator/api/format_calls.h"
#include "emulator/api/interface_names.h"
#include "emulator/loader/interposed.h"
#include "receiver/tap.h"

namespace emu {
namespace {

CallLog* activeLog = nullptr;

// The argument written as a colour, by function; -1: none.
template <auto* Slot>
constexpr int kColourAt = -1;
template <>
constexpr int kColourAt<&TAP_Osd_FillBox> = 5;

template <auto* Slot>
using FunctionOf = std::remove_pointer_t<decltype(Slot)>;

// What a function-pointer object held before the layer was put in front of it.
template <auto* Slot>
struct Plain {
  static inline FunctionOf<Slot> function = nullptr;
  static inline const char* name = nullptr;
};

// The layer in front of one function-pointer object: it records the call, then calls
// the implementation the object held.
template <auto* Slot, class Function = FunctionOf<Slot>>
struct Logged;

template <auto* Slot, class Result, class... Args>
struct Logged<Slot, Result (*)(Args...)> {
  static Result call(Args... args) {
    std::string entry;
    appendCall(entry, Plain<Slot>::name, kColourAt<Slot>, args...);
    activeLog->add(std::move(entry));
    return Plain<Slot>::function(args...);
  }
};

// The printf-like two cannot hand on their arguments: the layer calls their va_list forms.
template <auto* Slot>
struct Logged<Slot, void (*)(const char*, ...)> {  // TAP_Print
  static void call(const char* format, ...) {
    activeLog->add(callText(Plain<Slot>::name, format));
    va_list args;
    va_start(args, format);
    api::vprint(format, args);
    va_end(args);
  }
};

template <auto* Slot>
struct Logged<Slot, void (*)(char*, const char*, ...)> {  // TAP_SPrint
  static void call(char* buffer, const char* format, ...) {
    activeLog->add(callText(Plain<Slot>::name, buffer, format));
    va_list args;
    va_start(args, format);
    api::vsprint(buffer, format, args);
    va_end(args);
  }
};

template <auto* Slot>
void putIn(const char* name) {
  Plain<Slot>::name = name;
  Plain<Slot>::function = *Slot;
  *Slot = &Logged<Slot>::call;
}

template <auto* Slot>
void takeOut() {
  *Slot = Plain<Slot>::function;
}

}  // namespace

CallLog::CallLog() {
  if (activeLog) throw std::logic_error("a call log is already in place");
  activeLog = this;
#define EMU_PUT_IN(name) putIn<&::name>(#name);
  EMU_INTERFACE_FUNCTIONS(EMU_PUT_IN)
#undef EMU_PUT_IN
#define EMU_PUT_IN(name) putIn<&interposed::name>(#name);
  EMU_INTERPOSED_FUNCTIONS(EMU_PUT_IN)
#undef EMU_PUT_IN
}

CallLog::~CallLog() {
#define EMU_TAKE_OUT(name) takeOut<&::name>();
  EMU_INTERFACE_FUNCTIONS(EMU_TAKE_OUT)
#undef EMU_TAKE_OUT
#define EMU_TAKE_OUT(name) takeOut<&interposed::name>();
  EMU_INTERPOSED_FUNCTIONS(EMU_TAKE_OUT)
#undef EMU_TAKE_OUT
  activeLog = nullptr;
}

std::vector<std::string> CallLog::startingWith(std::string_view prefix) const {
  std::vector<std::string> found;
  for (const std::string& entry : entries_) {
    if (entry.starts_with(prefix)) found.push_back(entry);
  }
  return found;
}

}  // namespace emu
