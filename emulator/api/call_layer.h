// A layer in front of every function the plug-in can call: while one CallLayer lives,
// every function of the interface and every interposed C-library function goes through
// it, and its observer hears each call; when the last goes, the layer is taken away and
// calls go straight to their implementations again.
//
// A call is written as callText writes it (emulator/api/call_text.h), the colour of
// TAP_Osd_FillBox as a Colour; the C-library functions by their own names:
// dlopen(0,257), dlsym(ptr,"_osdInfo"), open("/dev/pts/0",1,0), write(5,ptr,4). A result
// is written as an argument would be (dlerror's text in quotes).
#pragma once

#include <string>
#include <vector>

namespace emu {

class CallObserver {
 public:
  virtual ~CallObserver() = default;
  // Before the implementation runs: Name(arg,arg,...).
  virtual void calling(const std::string& call) { (void)call; }
  // Once it has returned; `result` is empty for a function that returns nothing.
  virtual void returned(const std::string& call, const std::string& result) { (void)call, (void)result; }
};

class CallLayer {
 public:
  explicit CallLayer(CallObserver& observer);  // the observer hears calls until this goes
  ~CallLayer();
  CallLayer(const CallLayer&) = delete;
  CallLayer& operator=(const CallLayer&) = delete;

 private:
  CallObserver& observer_;
};

}  // namespace emu
