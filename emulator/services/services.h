// The services of the receiver, as one bundle: what the interface's implementations and
// the interposers reach through Services::current(), and what the Receiver runs.
//
// A process holds at most one bundle: the interface's function-pointer objects and the
// firmware objects are the process's. Making a second while one lives throws
// std::logic_error; the slot is taken before any service is made and given back after
// the last is gone, so nothing can find a bundle that is half made or gone.
#pragma once

#include <cstdint>
#include <string>

#include "emulator/services/channels.h"
#include "emulator/services/clock.h"
#include "emulator/services/disk.h"
#include "emulator/services/files.h"
#include "emulator/services/firmware_tables.h"
#include "emulator/services/gd_image.h"
#include "emulator/services/memory.h"
#include "emulator/services/screen.h"
#include "emulator/services/terminals.h"
#include "emulator/services/wav_player.h"
#include "emulator/types/event.h"
#include "emulator/types/settings.h"

namespace emu {

class Services;

// The process's one slot for a bundle of services.
class ProcessSlot {
 public:
  static Services* current() { return current_; }  // read at every interface call

 protected:
  explicit ProcessSlot(Services* owner);
  ~ProcessSlot();
  ProcessSlot(const ProcessSlot&) = delete;
  ProcessSlot& operator=(const ProcessSlot&) = delete;

 private:
  static inline Services* current_ = nullptr;
};

class Services : private ProcessSlot {
 public:
  explicit Services(Settings settings);
  using ProcessSlot::current;  // null when there is none

  // The settings applied afresh, the tables emptied, the disk back at its start folder:
  // what a plug-in that is loaded finds.
  void reset();

  void setSink(EventSink* sink) { sink_ = sink; }  // null: nobody hears
  // An event at the present tick, to whoever hears.
  void emit(EventBody body) {
    if (sink_) sink_->onEvent(Event{clock.now(), std::move(body)});
  }
  void complain(std::string line) { emit(event::Log{std::move(line)}); }
  // A failure the settings asked for (fault injection), for the front ends to show.
  void simulatedFailure(std::string what) { emit(event::Fault{std::move(what)}); }
  // A block of the plug-in's heap for `call`; a fault that strikes it is reported.
  void* allocate(const char* call, uint32_t size);
  // TAP_Osd_Sync: the regions as they are now become the frame a television shows.
  void sync();
  uint64_t syncs() const { return syncs_; }

  Settings settings;
  Clock clock;
  Screen screen;
  GdImages images{memory};
  Channels channels;
  Disk disk{settings};
  Files files{settings.maxOpenFiles};
  WavPlayer sounds;
  Memory memory;
  Terminals terminals{settings};
  FirmwareTables firmware;
  bool exitRequested = false;  // TAP_Exit: end the plug-in once its entry point returns

 private:
  EventSink* sink_ = nullptr;
  uint64_t syncs_ = 0;
};

}  // namespace emu
