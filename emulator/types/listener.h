// What the receiver hands to its front ends. Every call comes on the receiver's one
// thread, from inside Receiver's operations.
#pragma once

#include <cstdint>
#include <string>

#include "emulator/types/image.h"

namespace emu {

class Listener {
 public:
  virtual ~Listener() = default;
  virtual void onStarted(int32_t mainResult) { (void)mainResult; }  // TAP_Main returned
  virtual void onSync(const Image& frame) { (void)frame; }          // TAP_Osd_Sync composed a frame
  virtual void onSound(std::string file) { (void)file; }            // a sound started
  virtual void onPrint(std::string text) { (void)text; }            // TAP_Print
  virtual void onTerminal(int pts, std::string text) { (void)pts, (void)text; }
  virtual void onKey(uint32_t code, uint32_t result) { (void)code, (void)result; }
  virtual void onExited() {}                       // the plug-in ended and was unloaded
  virtual void onLog(std::string line) { (void)line; }  // one-line complaints and reports
};

}  // namespace emu
