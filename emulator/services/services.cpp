/*
 * Ties the services into the process's one bundle. The constructor takes the slot, connects region
 * and folder changes to the firmware tables, then applies the settings through reset().
 * Allocations and syncs pass through here so that injected faults and new frames become events.
 */
#include "emulator/services/services.h"

#include <stdexcept>

namespace emu {

ProcessSlot::ProcessSlot(Services* owner) {
  // Thrown from the base's constructor, so its destructor does not run and the living bundle keeps
  // the slot.
  if (current_) throw std::logic_error("a receiver already exists in this process; the interface serves only one");
  current_ = owner;
}

ProcessSlot::~ProcessSlot() { current_ = nullptr; }

Services::Services(Settings settingsIn) : ProcessSlot(this), settings(std::move(settingsIn)) {
  // The firmware's tables follow the regions and the current folder.
  screen.watchRegions([this](uint16_t handle, uint16_t width) { firmware.setRegionWidth(handle, width); });
  disk.watchFolder([this](const std::string& path) { firmware.setFolder(path); });
  reset();
}

void Services::reset() {
  clock.setVirtual(settings.virtualClock);
  channels.reset(settings.svcType, settings.svcNum);
  memory.setFaults(settings.allocationFaults);
  memory.setLimit(settings.heapBytes);
  screen.setRegionLimit(settings.regionLimit);
  firmware.reset(settings.taskIndex);
  images.clear();
  disk.reset();
  exitRequested = false;
}

void* Services::allocate(const char* call, uint32_t size) {
  const uint64_t faults = memory.faults();
  void* block = memory.allocate(size);
  // A null block alone is not reported, only a changed fault count.
  if (memory.faults() != faults) {
    simulatedFailure(std::string(call) + ": allocation " + std::to_string(memory.allocations()) + " (" +
                     std::to_string(size) + " bytes) fails");
  }
  return block;
}

void Services::sync() {
  ++syncs_;
  screen.publish();
  // Sent after publish(), as a sink may fetch the new frame while handling it.
  emit(event::Sync{syncs_});
}

}  // namespace emu
