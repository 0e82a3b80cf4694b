// Who wants to know when the plug-in's code runs: the supervisor's watchdog, which must
// tell a plug-in that hangs in one of its entry points from one that is between events.
#pragma once

#include <cstdint>

#include "emulator/types/plugin_mapping.h"

namespace emu {

enum class EntryPoint : uint32_t {
  None = 0,
  Loading,       // the system loader maps the plug-in file and runs its constructors
  Init,          // __TAP_Init_
  Main,          // TAP_Main
  IdleEvent,     // the event handler with an idle event
  KeyEvent,      // the event handler with a key; the argument is its code
};

class EntryWatch {
 public:
  virtual ~EntryWatch() = default;
  // The receiver is about to call into the plug-in (or the loader on its file); calls
  // from inside an entry point (an exit's own unload) do not come here.
  virtual void entering(EntryPoint entry, uint32_t argument) = 0;
  virtual void left() = 0;  // that call has returned
  // The plug-in's copy is loaded there, before any of its code runs: what a crash report
  // needs to turn addresses into offsets in the file.
  virtual void mapped(const PluginMapping& mapping) { (void)mapping; }
};

}  // namespace emu
