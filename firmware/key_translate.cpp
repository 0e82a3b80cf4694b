// The key hook in front of the plug-in's event handler. Remotes of type 2 send other
// codes for some keys; the hook exchanges them so that the game reads the same buttons.
#include "firmware/fis.h"

extern "C" {

int32_t RemoteType = 1;
TapEventHandler Original_TAP_EventHandler = nullptr;

}  // extern "C"

namespace {

constexpr uint32_t kKeyBits = 0x1FFFF;  // the key; the bits above travel unchanged
constexpr uint32_t kFirstMapped = 0x10024;
constexpr uint32_t kLastMapped = 0x1004A;

// What a type-2 remote's key stands for, over the range that holds every exchanged key;
// 0: the key passes unchanged.
constexpr auto kTypeTwoKeys = [] {
  struct Table {
    uint32_t to[kLastMapped - kFirstMapped + 1];
  } table{};
  const uint32_t pairs[][2] = {
      {0x10024, 0x10048}, {0x10025, 0x10045}, {0x10026, 0x10046}, {0x1003E, 0x10049},
      {0x1003F, 0x10047}, {0x10045, 0x10044}, {0x10047, 0x1003F}, {0x10048, 0x10024},
      {0x10049, 0x10025}, {0x1004A, 0x10026},
  };
  for (const auto& pair : pairs) table.to[pair[0] - kFirstMapped] = pair[1];
  return table;
}();

// The event-handler slot of the plug-in's entry in the firmware's task table, or null.
TapEventHandler* Slot() {
  TapTaskEntry* table = FIS_vTAPTable();
  if (table == nullptr) return nullptr;
  const int32_t* index = FIS_vCurTapTask();
  if (index == nullptr) return nullptr;
  return &table[*index].eventHandler;
}

// The remote's type from the record of this receiver model, if the file has one. The
// receiver is asked for its model at each record, as the firmware's own look-up does.
void LookUpRemoteType() {
  FirmwareDatHeader* header = nullptr;
  FirmwareDatEntry* entries = nullptr;
  if (LoadFirmwareDat(&header, &entries, nullptr) == 0) return;
  for (uint32_t i = 0; i < header->recordCount; ++i) {
    if (entries[i].systemId == (TAP_GetSystemId() & 0xFFFF)) {
      RemoteType = static_cast<int32_t>(entries[i].remoteType);
      return;
    }
  }
}

}  // namespace

extern "C" {

int32_t KeyTranslate(int32_t install, TapEventHandler handler) {
  LookUpRemoteType();
  TapEventHandler* slot = Slot();
  if (slot == nullptr) return 0;
  if (install != 0) {
    // Another handler, or the hook already: put in over itself, the hook would pass
    // every event on to itself.
    if (*slot != handler || *slot == KeyTranslateHook) return 0;
    Original_TAP_EventHandler = handler;
    *slot = KeyTranslateHook;
    return 1;
  }
  if (*slot != KeyTranslateHook) return 0;
  *slot = Original_TAP_EventHandler;
  Original_TAP_EventHandler = nullptr;
  return 1;
}

uint32_t KeyTranslateHook(uint32_t event, uint32_t param1, uint32_t param2) {
  const uint32_t code = event & 0xFFFF;
  if (code != EVT_KEY) return Original_TAP_EventHandler(code, param1, param2);
  uint32_t key = param1 & kKeyBits;
  const uint32_t upper = param1 & ~kKeyBits;
  GetSysID();  // the first key event runs the support layer's one-time initialisation
  if (RemoteType == 2 && key >= kFirstMapped && key <= kLastMapped) {
    const uint32_t mapped = kTypeTwoKeys.to[key - kFirstMapped];
    if (mapped != 0) key = mapped;
  }
  // A key the game passes on goes back to the receiver as it came in.
  return Original_TAP_EventHandler(EVT_KEY, key | upper, param2) == 0 ? 0 : param1;
}

}  // extern "C"
