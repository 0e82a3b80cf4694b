// The receiver profile and the test switches. Front ends and tests set these before a
// plug-in is loaded; the services read them when they act.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace emu {

// Allocation faults, counted the way SQLite's test allocator counts them.
struct AllocationFaults {
  uint32_t failNth = 0;         // fail the Nth allocation from now (1 = the next); 0: off
  bool persistent = false;      // after the first fault, fail every later allocation too
  uint32_t failAbove = UINT32_MAX;  // fail every allocation of more bytes than this
};

struct Settings {
  uint32_t systemId = 22010;  // TAP_GetSystemId: the receiver model
  uint32_t version = 0x1234;  // TAP_GetVersion
  int remoteType = 1;         // which codes the front ends' remote sends (1 or 2)
  bool changeDirSuccessIsZero = false;  // TAP_Hdd_ChangeDir: 1 success/0 failure, or swapped

  // Firmware objects hidden from the plug-in's look-ups, a loader that cannot open the
  // running program, and one that reports an error text left from an earlier call.
  bool hideOsdInfo = false;
  bool hideTapTask = false;
  bool hideCurTapTask = false;
  bool failProgramDlopen = false;
  bool loaderErrorAfterFind = false;  // dlerror reports a text even after dlsym found the symbol

  bool failOsdCreate = false;  // TAP_Osd_Create makes no region and returns 0

  int32_t taskIndex = 1;                 // the plug-in's entry in "_tapTask"
  std::vector<int> openTerminals{0};     // the /dev/pts numbers that open
  uint32_t idleEventsPerTick = 1;
  uint16_t regionLimit = 63;  // regions that may exist at once (at most 63, handles 1 to 63)

  int32_t svcType = 0;  // the live channel at start
  int32_t svcNum = 1;

  AllocationFaults allocationFaults;  // applied when a plug-in is loaded
  // A receiver's own size: the plug-in heap (TAP_MemAlloc and saved boxes) and the files
  // it may keep open at once.
  uint64_t heapBytes = 32u << 20;
  uint32_t maxOpenFiles = 32;
  bool virtualClock = true;           // time moves only when told
  bool traceCalls = false;            // every call of the plug-in reported as an event::Call

  std::filesystem::path diskRoot;          // the host folder that is the receiver's disk
  std::string startFolder = "/ProgramFiles";  // current folder at load ("/" if missing)
};

}  // namespace emu
