/*
 * Finds the loaded segment that holds an address by walking the process's ELF objects with
 * dl_iterate_phdr. visit() fills in the Search it is handed, which stays without a segment when
 * nothing matches.
 */
#include "emulator/services/loaded_segment.h"

#include <link.h>

#include <cstdint>

namespace emu {

namespace {
struct Search {
  uintptr_t address;
  std::optional<LoadedSegment> segment;
};

int visit(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    uintptr_t end = begin + header.p_memsz;
    if (search->address >= begin && search->address < end) {
      // For 0x1100 in a segment [0x1000, 0x3000) the extent is 0x1f00 bytes.
      search->segment = LoadedSegment{size_t(end - search->address), (header.p_flags & PF_W) != 0};
      // A nonzero result ends the walk.
      return 1;
    }
  }
  return 0;
}
}  // namespace

std::optional<LoadedSegment> loadedSegmentOf(const void* address) {
  Search search{reinterpret_cast<uintptr_t>(address), std::nullopt};
  dl_iterate_phdr(visit, &search);
  return search.segment;
}

}  // namespace emu
