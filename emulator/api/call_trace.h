// The plug-in's calls as events: while a CallTrace lives, every call the plug-in makes
// (the interface's and the interposed C library's) is reported once it has returned, as an
// event::Call with its arguments and result, "TAP_Osd_Create(0,0,720,576,0,2) = 1". What
// the call itself reported (a print, a complaint) comes before it.
#pragma once

#include <string>

#include "emulator/api/call_layer.h"
#include "emulator/services/services.h"

namespace emu {

class CallTrace final : public CallObserver {
 public:
  explicit CallTrace(Services& services) : services_(services), layer_(*this) {}

  void returned(const std::string& call, const std::string& result) override {
    services_.emit(event::Call{result.empty() ? call : call + " = " + result});
  }

 private:
  Services& services_;
  CallLayer layer_;
};

}  // namespace emu
