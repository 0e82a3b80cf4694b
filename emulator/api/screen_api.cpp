// TAP_Osd_*: regions, boxes, images and the published frame.
#include "emulator/api/call_text.h"
#include "emulator/api/current_services.h"

namespace emu::api {
namespace {

// Handle 0 is the failure answer. The simulated refusal comes before rx.screen is touched, so it
// uses up no region.
uint16_t osdCreate(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t /*lutIdx*/, int32_t /*flag*/) {
  Services& rx = current();
  if (rx.settings.failOsdCreate) {  // as a receiver out of regions
    rx.simulatedFailure("TAP_Osd_Create refuses the region");
    return 0;
  }
  Expected<uint16_t> handle = rx.screen.create(x, y, w, h);
  if (!handle) {
    rx.complain("TAP_Osd_Create: " + handle.error());
    return 0;
  }
  return *handle;
}

int32_t osdDelete(uint16_t region) {
  Services& rx = current();
  if (Status removed = rx.screen.remove(region); !removed) {
    rx.complain("TAP_Osd_Delete: " + removed.error());
    return -1;
  }
  return 0;
}

int32_t osdFillBox(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour) {
  Services& rx = current();
  if (Status filled = rx.screen.fill(region, {x, y, w, h}, colour); !filled) {
    rx.complain("TAP_Osd_FillBox: " + filled.error());
    return -1;
  }
  return 0;
}

// The region is checked before the image is decoded, so a call wrong in both ways complains about
// the region alone, and draw is reached only with a region that exists.
int32_t osdPutGd(uint16_t region, int32_t x, int32_t y, const GdRecord* gd, int32_t flag) {
  Services& rx = current();
  if (!rx.screen.region(region)) {
    rx.complain("TAP_Osd_PutGd: no region " + std::to_string(region));
    return -1;
  }
  const Expected<Picture>& picture = rx.images.decode(gd);
  if (!picture) {
    // The complaint spells out the whole call, so the failing image can be told from others:
    // region 1 at 10,20 with a null record and flag 1 reads TAP_Osd_PutGd(1,10,20,0,1).
    rx.complain(callText("TAP_Osd_PutGd", region, x, y, gd, flag) + ": " + picture.error() + "; nothing drawn");
    return -1;
  }
  // Only a flag of exactly 1 passes true; 0, 2 and -1 all pass false.
  rx.screen.draw(region, x, y, *picture, flag == 1);
  return 0;
}

// Checks the box, then the heap, and only then allocates, so a refused box costs no memory. A
// pixel takes 4 bytes: a box of 100 by 50 needs 20000. The block comes from rx.allocate, as
// TAP_MemAlloc's blocks do, and the plug-in has to free it; restoring does not.
uint32_t* osdSaveBox(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  Services& rx = current();
  if (Status savable = rx.screen.canSave(region, {x, y, w, h}); !savable) {
    rx.complain("TAP_Osd_SaveBox: " + savable.error());
    return nullptr;
  }
  if (!rx.memory.fits(w * h * 4)) {
    rx.complain("TAP_Osd_SaveBox: " + heapFull(rx.memory, w * h * 4));
    return nullptr;
  }
  auto* block = static_cast<uint32_t*>(rx.allocate("TAP_Osd_SaveBox", w * h * 4));
  if (block) rx.screen.save(region, {x, y, w, h}, block);
  return block;
}

// Works out how many bytes lie behind the pointer and leaves the verdict to restore. In a
// 20000-byte block, a pointer 400 bytes in leaves 19600. A null pointer, or one for which the heap
// gives no extent, passes an empty size.
void osdRestoreBox(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t* block) {
  Services& rx = current();
  // Any address inside a heap block counts from there to the block's end.
  std::optional<size_t> extent = block ? rx.memory.extentFrom(block) : std::nullopt;
  std::optional<uint32_t> size = extent ? std::optional(uint32_t(*extent)) : std::nullopt;  // blocks hold < 4 GiB
  if (Status restored = rx.screen.restore(region, {x, y, w, h}, block, size); !restored) {
    rx.complain("TAP_Osd_RestoreBox: " + restored.error());
  }
}

void osdSync() {
  Services& rx = current();
  rx.sync();
}

// The receiver's own menus are not emulated: leaving and entering them changes nothing.
void exitNormal() {}
void enterNormal() {}

}  // namespace
}  // namespace emu::api

extern "C" {
// The parameter lists here must match the implementations exactly; CallLog also derives its
// layer's signature from them.
uint16_t (*TAP_Osd_Create)(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, int32_t) = emu::api::osdCreate;
int32_t (*TAP_Osd_Delete)(uint16_t) = emu::api::osdDelete;
int32_t (*TAP_Osd_FillBox)(uint16_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) = emu::api::osdFillBox;
int32_t (*TAP_Osd_PutGd)(uint16_t, int32_t, int32_t, const GdRecord*, int32_t) = emu::api::osdPutGd;
uint32_t* (*TAP_Osd_SaveBox)(uint16_t, uint32_t, uint32_t, uint32_t, uint32_t) = emu::api::osdSaveBox;
void (*TAP_Osd_RestoreBox)(uint16_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*) =
    emu::api::osdRestoreBox;
void (*TAP_Osd_Sync)(void) = emu::api::osdSync;
void (*TAP_ExitNormal)(void) = emu::api::exitNormal;
void (*TAP_EnterNormal)(void) = emu::api::enterNormal;
}
