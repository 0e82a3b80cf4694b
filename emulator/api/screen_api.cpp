// TAP_Osd_*: regions, boxes, images and the published frame.
#include "emulator/api/current_receiver.h"
#include "emulator/services/gd_image.h"

namespace emu::api {
namespace {

uint16_t osdCreate(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t lutIdx, int32_t flag) {
  Receiver& rx = current();
  rx.log().record("TAP_Osd_Create", x, y, w, h, lutIdx, flag);
  Expected<uint16_t> handle = rx.screen().create(x, y, w, h);
  if (!handle) {
    rx.complain("TAP_Osd_Create: " + handle.error());
    return 0;
  }
  rx.firmware().setRegionWidth(*handle, uint16_t(w));
  return *handle;
}

int32_t osdDelete(uint16_t region) {
  Receiver& rx = current();
  rx.log().record("TAP_Osd_Delete", region);
  if (Status removed = rx.screen().remove(region); !removed) {
    rx.complain("TAP_Osd_Delete: " + removed.error());
    return -1;
  }
  rx.firmware().setRegionWidth(region, 0);
  return 0;
}

int32_t osdFillBox(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour) {
  Receiver& rx = current();
  rx.log().record("TAP_Osd_FillBox", region, x, y, w, h, Colour{colour});
  if (Status filled = rx.screen().fill(region, {x, y, w, h}, colour); !filled) {
    rx.complain("TAP_Osd_FillBox: " + filled.error());
    return -1;
  }
  return 0;
}

int32_t osdPutGd(uint16_t region, int32_t x, int32_t y, const GdRecord* gd, int32_t flag) {
  Receiver& rx = current();
  rx.log().record("TAP_Osd_PutGd", region, x, y, gd, flag);
  if (!rx.screen().region(region)) {
    rx.complain("TAP_Osd_PutGd: no region " + std::to_string(region));
    return -1;
  }
  const Expected<Image>& image = rx.images().decode(gd);
  if (!image) {
    std::string entry = rx.log().entries().back();
    rx.complain(entry + ": " + image.error() + "; nothing drawn");
    return -1;
  }
  rx.screen().draw(region, x, y, *image, flag == 1);
  return 0;
}

uint32_t* osdSaveBox(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  Receiver& rx = current();
  rx.log().record("TAP_Osd_SaveBox", region, x, y, w, h);
  if (!rx.screen().region(region)) {
    rx.complain("TAP_Osd_SaveBox: no region " + std::to_string(region));
    return nullptr;
  }
  // Boxes may reach past the region (that part saves as 0), but not to gigabytes.
  constexpr uint64_t kMaxBoxBytes = 64u << 20;
  if (w == 0 || h == 0 || uint64_t(w) * h * 4 > kMaxBoxBytes) {
    rx.complain("TAP_Osd_SaveBox: a " + std::to_string(w) + "x" + std::to_string(h) + " box cannot be saved");
    return nullptr;
  }
  auto* block = static_cast<uint32_t*>(rx.memory().allocate(w * h * 4));
  if (block) rx.screen().save(region, {x, y, w, h}, block);
  return block;
}

void osdRestoreBox(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t* block) {
  Receiver& rx = current();
  rx.log().record("TAP_Osd_RestoreBox", region, x, y, w, h, block);
  if (!block) {
    rx.complain("TAP_Osd_RestoreBox: no block");
    return;
  }
  std::optional<uint32_t> size = rx.memory().sizeOf(block);
  if (size && uint64_t(*size) < uint64_t(w) * h * 4) {
    rx.complain("TAP_Osd_RestoreBox: the block is smaller than a " + std::to_string(w) + "x" +
                std::to_string(h) + " box");
    return;
  }
  if (Status restored = rx.screen().restore(region, {x, y, w, h}, block); !restored) {
    rx.complain("TAP_Osd_RestoreBox: " + restored.error());
  }
}

void osdSync() {
  Receiver& rx = current();
  rx.log().record("TAP_Osd_Sync");
  rx.sync();
}

void exitNormal() { current().log().record("TAP_ExitNormal"); }
void enterNormal() { current().log().record("TAP_EnterNormal"); }

}  // namespace
}  // namespace emu::api

extern "C" {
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
