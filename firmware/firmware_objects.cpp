// The firmware's region map, task table and current task index, each found once by
// name and then kept; a look-up that failed is made again at the next call.
#include "firmware/fis.h"

namespace {

void* vOSDMap = nullptr;
void* vTAP_TableAddress = nullptr;
void* vcurTapTask = nullptr;

void* Cached(void*& cache, const char* symbol) {
  if (cache == nullptr) cache = TryResolve(symbol);
  return cache;
}

}  // namespace

extern "C" {

OsdRegionInfo* FIS_vOsdMap(void) {
  return static_cast<OsdRegionInfo*>(Cached(vOSDMap, "_osdInfo"));
}

TapTaskEntry* FIS_vTAPTable(void) {
  return static_cast<TapTaskEntry*>(Cached(vTAP_TableAddress, "_tapTask"));
}

int32_t* FIS_vCurTapTask(void) {
  return static_cast<int32_t*>(Cached(vcurTapTask, "_curTapTask"));
}

}  // extern "C"
