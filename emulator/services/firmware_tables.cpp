/*
 * Defines the tables the plug-in looks up and fills the one task slot that reset() picks and
 * enterTask() makes current.
 */
#include "emulator/services/firmware_tables.h"

#include <cstring>

extern "C" {
OsdRegionInfo _osdInfo[65536];
TapTaskEntry _tapTask[8];
int32_t _curTapTask;
}

namespace emu {

static_assert(sizeof _osdInfo / sizeof _osdInfo[0] == FirmwareTables::kRegionRecords);

void FirmwareTables::clear() {
  std::memset(_osdInfo, 0, sizeof _osdInfo);
  std::memset(static_cast<void*>(_tapTask), 0, sizeof _tapTask);
  _curTapTask = 0;
}

void FirmwareTables::reset(int32_t taskIndex) {
  clear();
  // An index outside 0 to 7 falls back to slot 1.
  taskIndex_ = taskIndex >= 0 && taskIndex < kTasks ? taskIndex : 1;
  _tapTask[taskIndex_].currentFolder = &folder_;
  setFolder("/");
}

void FirmwareTables::setRegionWidth(uint16_t handle, uint16_t width) {
  _osdInfo[handle].width = width;
}

void FirmwareTables::setEventHandler(TapEventHandler handler) { _tapTask[taskIndex_].eventHandler = handler; }

TapEventHandler FirmwareTables::currentHandler() const {
  // The index is an exported variable that the plug-in can write, so it is tested before use.
  if (_curTapTask < 0 || _curTapTask >= kTasks) return nullptr;
  return _tapTask[_curTapTask].eventHandler;
}

void FirmwareTables::setFolder(const std::string& path) {
  folderPath_ = "/mnt/hd" + path;
  // Taken again after every change, since assigning to the string may move its characters.
  folder_.folderPath = folderPath_.c_str();
}

void FirmwareTables::enterTask() { _curTapTask = taskIndex_; }

}  // namespace emu
