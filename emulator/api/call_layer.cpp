#include "emulator/api/call_layer.h"

#include <algorithm>
#include <string>
#include <cstdarg>
#include <type_traits>
#include <vector>

#include "emulator/api/call_text.h"
#include "emulator/api/format_calls.h"
#include "emulator/api/interface_names.h"
#include "emulator/loader/interposed.h"
#include "receiver/tap.h"

namespace emu {
namespace {

std::vector<CallObserver*> observers;  // the layer is in place while there are any

void calling(const std::string& call) {
  for (CallObserver* observer : observers) observer->calling(call);
}
void returned(const std::string& call, const std::string& result) {
  for (CallObserver* observer : observers) observer->returned(call, result);
}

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
    std::string text;
    appendCall(text, Plain<Slot>::name, kColourAt<Slot>, args...);
    calling(text);
    if constexpr (std::is_void_v<Result>) {
      Plain<Slot>::function(args...);
      returned(text, {});
    } else {
      Result result = Plain<Slot>::function(args...);
      std::string written;
      if constexpr (std::is_same_v<Result, char*>) {
        call_arg::append(written, static_cast<const char*>(result));  // dlerror's text
      } else {
        call_arg::append(written, result);
      }
      returned(text, written);
      return result;
    }
  }
};

// The printf-like two cannot hand on their arguments: the layer calls their va_list forms.
template <auto* Slot>
struct Logged<Slot, void (*)(const char*, ...)> {  // TAP_Print
  static void call(const char* format, ...) {
    const std::string text = callText(Plain<Slot>::name, format);
    calling(text);
    va_list args;
    va_start(args, format);
    api::vprint(format, args);
    va_end(args);
    returned(text, {});
  }
};

template <auto* Slot>
struct Logged<Slot, void (*)(char*, const char*, ...)> {  // TAP_SPrint
  static void call(char* buffer, const char* format, ...) {
    const std::string text = callText(Plain<Slot>::name, buffer, format);
    calling(text);
    va_list args;
    va_start(args, format);
    api::vsprint(buffer, format, args);
    va_end(args);
    returned(text, {});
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

CallLayer::CallLayer(CallObserver& observer) : observer_(observer) {
  observers.push_back(&observer_);
  if (observers.size() > 1) return;
#define EMU_PUT_IN(name) putIn<&::name>(#name);
  EMU_INTERFACE_FUNCTIONS(EMU_PUT_IN)
#undef EMU_PUT_IN
#define EMU_PUT_IN(name) putIn<&interposed::name>(#name);
  EMU_INTERPOSED_FUNCTIONS(EMU_PUT_IN)
#undef EMU_PUT_IN
}

CallLayer::~CallLayer() {
  observers.erase(std::find(observers.begin(), observers.end(), &observer_));
  if (!observers.empty()) return;
#define EMU_TAKE_OUT(name) takeOut<&::name>();
  EMU_INTERFACE_FUNCTIONS(EMU_TAKE_OUT)
#undef EMU_TAKE_OUT
#define EMU_TAKE_OUT(name) takeOut<&interposed::name>();
  EMU_INTERPOSED_FUNCTIONS(EMU_TAKE_OUT)
#undef EMU_TAKE_OUT
}

}  // namespace emu
