// What the receiver hands to its front ends. Every call comes on the receiver's one
// thread, from inside Receiver's operations.
//
// A sync only says that the plug-in published its regions; composing the 720x576 frame
// costs more than most plug-in code, so a front end that wants the picture asks for it
// (Receiver::frame) when it shows one, and a front end that shows none pays nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace emu {

// A sound the plug-in started, and where it lies, so that a front end can play it.
struct SoundEvent {
  std::string file;                // the file's name: "red.wav"
  std::string diskPath;            // its place on the receiver's disk: "/ProgramFiles/Plimbo/red.wav"
  std::filesystem::path hostPath;  // the same file on the PC
};

// What a plug-in left when it ended: blocks of the receiver's memory it never released,
// which go with it. A plug-in may hold a block for its whole run by design (Plimbo holds
// its firmware description file), so this is information, not a complaint.
struct PluginEnd {
  uint32_t heldBlocks = 0;
  uint64_t heldBytes = 0;
};

class Listener {
 public:
  virtual ~Listener() = default;
  virtual void onStarted(int32_t mainResult) { (void)mainResult; }  // TAP_Main returned
  virtual void onSync() {}                                          // TAP_Osd_Sync published a frame
  virtual void onSound(const SoundEvent& sound) { (void)sound; }    // a sound started
  virtual void onPrint(std::string text) { (void)text; }            // TAP_Print
  virtual void onTerminal(int pts, std::string text) { (void)pts, (void)text; }
  virtual void onKey(uint32_t code, uint32_t result) { (void)code, (void)result; }
  virtual void onExited(const PluginEnd& end) { (void)end; }  // the plug-in ended and was unloaded
  virtual void onLog(std::string line) { (void)line; }  // one-line complaints and reports
  virtual void onFault(std::string what) { (void)what; }  // a failure the settings asked for
};

}  // namespace emu
