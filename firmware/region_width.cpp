// The width of a screen region, read from the firmware's region map.
#include "firmware/fis.h"

extern "C" uint32_t GetOSDRegionWidth(uint32_t region) {
  const OsdRegionInfo* map = FIS_vOsdMap();
  if (map == nullptr) return 0;
  return map[region & 0xFFFF].width;
}
