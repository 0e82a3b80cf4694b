// The record of every call the plug-in makes, kept only while a CallLog lives: making
// one puts a logging layer in front of every function of the interface and of the
// interposed C-library functions; destroying it takes the layer away. Without a log the
// calls go straight to their implementations.
//
// One entry per call, as callText writes it (emulator/api/call_text.h); the colour of
// TAP_Osd_FillBox is written as a Colour. The C-library functions appear by their own
// names: dlopen(0,257), dlsym(ptr,"_osdInfo"), open("/dev/pts/0",1,0), write(5,ptr,4).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace emu {

class CallLog {
 public:
  CallLog();   // throws std::logic_error while another log is in place
  ~CallLog();
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  std::vector<std::string> startingWith(std::string_view prefix) const;
  const std::vector<std::string>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

  void add(std::string entry) { entries_.push_back(std::move(entry)); }  // for the layer

 private:
  std::vector<std::string> entries_;
};

}  // namespace emu
