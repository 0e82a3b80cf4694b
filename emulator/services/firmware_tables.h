// The firmware's own tables, exported by the receiver's executable under the names the
// plug-in looks up ("_osdInfo", "_tapTask", "_curTapTask"), and the one place that keeps
// them in step with the receiver's state. The tables are the process's: the one receiver
// owns the one FirmwareTables, which empties them when it is made and when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "receiver/tap.h"

extern "C" {
extern OsdRegionInfo _osdInfo[65536];
extern TapTaskEntry _tapTask[8];
extern int32_t _curTapTask;
}

namespace emu {

class FirmwareTables {
 public:
  // One region record for every 16-bit handle: a plug-in indexes the map by the low 16
  // bits of any handle without a range test, so every such read stays inside it.
  static constexpr size_t kRegionRecords = 65536;
  static constexpr int32_t kTasks = 8;

  FirmwareTables() { clear(); }
  ~FirmwareTables() { clear(); }  // the task table must not keep this object's folder record
  FirmwareTables(const FirmwareTables&) = delete;
  FirmwareTables& operator=(const FirmwareTables&) = delete;

  // Empties every table; the plug-in's entry is `taskIndex` (kept inside the table).
  void reset(int32_t taskIndex);
  void setRegionWidth(uint16_t handle, uint16_t width);
  void setEventHandler(TapEventHandler handler);
  // The handler in the current task's slot, read afresh; null when the index is off the table.
  TapEventHandler currentHandler() const;
  void setFolder(const std::string& path);  // a receiver path: "/ProgramFiles"
  void enterTask();                          // the plug-in's code is about to run

 private:
  void clear();  // every table zero, no folder record

  int32_t taskIndex_ = 1;
  std::string folderPath_ = "/mnt/hd/";
  TapFolderInfo folder_{};
};

}  // namespace emu
