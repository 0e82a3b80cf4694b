#include "emulator/supervisor/plugin_symbols.h"

#include <array>
#include <vector>

#if PLIMBO_HAVE_LIBDW
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace emu {

#if PLIMBO_HAVE_LIBDW

namespace {

namespace fs = std::filesystem;

// The debug file beside `plugin`, or the plug-in itself.
fs::path namesFrom(const fs::path& plugin) {
  const fs::path folder = plugin.parent_path();
  const std::array candidates = {
      folder / (plugin.stem().string() + ".debug" + plugin.extension().string()),
      folder / (plugin.filename().string() + ".debug"),
  };
  std::error_code ec;
  for (const fs::path& candidate : candidates) {
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return plugin;
}

}  // namespace

struct PluginSymbols::Reader {
  Dwfl* dwfl = nullptr;
  Dwfl_Module* module = nullptr;
  ~Reader() {
    if (dwfl) dwfl_end(dwfl);
  }
};

namespace {

char* noDebuginfoPath = nullptr;
// Offline: the file's own addresses; its debug information, or what its debug link names.
const Dwfl_Callbacks kOffline = {
    .find_elf = nullptr,
    .find_debuginfo = dwfl_standard_find_debuginfo,
    .section_address = dwfl_offline_section_address,
    .debuginfo_path = &noDebuginfoPath,
};

std::string nameOf(Dwarf_Die* die) {
  Dwarf_Attribute attribute;
  const char* name = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_name, &attribute));
  return name ? name : "";
}

// The source file of an inlined call (its DW_AT_call_file), "" when the unit does not say.
std::string callFile(Dwarf_Die* unit, Dwarf_Die* inlined) {
  Dwarf_Attribute attribute;
  Dwarf_Word index = 0;
  Dwarf_Files* files = nullptr;
  size_t count = 0;
  if (dwarf_formudata(dwarf_attr(inlined, DW_AT_call_file, &attribute), &index) != 0 ||
      dwarf_getsrcfiles(unit, &files, &count) != 0 || index >= count) {
    return "";
  }
  const char* name = dwarf_filesrc(files, index, nullptr, nullptr);
  return name ? name : "";
}

uint32_t callLine(Dwarf_Die* inlined) {
  Dwarf_Attribute attribute;
  Dwarf_Word line = 0;
  return dwarf_formudata(dwarf_attr(inlined, DW_AT_call_line, &attribute), &line) == 0 ? uint32_t(line) : 0;
}

}  // namespace

PluginSymbols::PluginSymbols(const fs::path& plugin) : source_(namesFrom(plugin)), reader_(std::make_unique<Reader>()) {
  reader_->dwfl = dwfl_begin(&kOffline);
  if (!reader_->dwfl) return;
  // The plug-in's own addresses: its first segment at its own p_vaddr, no bias.
  reader_->module = dwfl_report_elf(reader_->dwfl, "plug-in", source_.c_str(), -1, 0, true);
  dwfl_report_end(reader_->dwfl, nullptr, nullptr);
  if (!reader_->module) source_.clear();
}

PluginSymbols::~PluginSymbols() = default;

std::vector<CodePlace> PluginSymbols::places(uint64_t offset, bool returnAddress) const {
  CodePlace place;
  place.offset = offset;
  if (!reader_->module) return {place};
  const Dwarf_Addr address = returnAddress && offset > 0 ? offset - 1 : offset;
  if (Dwfl_Line* line = dwfl_module_getsrc(reader_->module, address)) {
    int number = 0;
    if (const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr)) {
      place.file = file;
      place.line = uint32_t(number > 0 ? number : 0);
    }
  }
  // Innermost first: a function inlined into another is a place of its own, and the one
  // around it is at the line of the inlined call.
  std::vector<CodePlace> places;
  Dwarf_Addr bias = 0;
  if (Dwarf_Die* unit = dwfl_module_addrdie(reader_->module, address, &bias)) {
    Dwarf_Die* scopes = nullptr;
    int count = dwarf_getscopes(unit, address - bias, &scopes);
    for (int i = 0; i < count;) {
      const int tag = dwarf_tag(&scopes[i]);
      if (tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine) {
        ++i;
        continue;
      }
      place.function = nameOf(&scopes[i]);
      place.inlined = tag == DW_TAG_inlined_subroutine;
      places.push_back(place);
      if (!place.inlined) break;
      place.file = callFile(unit, &scopes[i]);
      place.line = callLine(&scopes[i]);
      // The scopes around this inlined instance (the ones above lead to its abstract
      // definition instead); the first of them is the instance itself.
      Dwarf_Die* outer = nullptr;
      const int outerCount = dwarf_getscopes_die(&scopes[i], &outer);
      std::free(scopes);
      scopes = outer;
      count = outerCount;
      i = 1;
    }
    std::free(scopes);
  }
  if (places.empty()) {  // no debug information for it: the symbol table's name
    const char* symbol = dwfl_module_addrname(reader_->module, address);
    place.function = symbol ? symbol : "";
    place.inlined = false;
    places.push_back(place);
  }
  return places;
}

#else

struct PluginSymbols::Reader {};

PluginSymbols::PluginSymbols(const std::filesystem::path&) : reader_(std::make_unique<Reader>()) {}

PluginSymbols::~PluginSymbols() = default;

std::vector<CodePlace> PluginSymbols::places(uint64_t offset, bool) const { return {CodePlace{offset, "", "", 0, false}}; }

#endif

}  // namespace emu
