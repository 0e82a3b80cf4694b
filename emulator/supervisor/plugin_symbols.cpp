#include "emulator/supervisor/plugin_symbols.h"

#include <array>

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

// The innermost function at `address`, an inlined one included; the symbol table's name
// when the file has no debug information for it.
std::string functionAt(Dwfl_Module* module, Dwarf_Addr address) {
  Dwarf_Addr bias = 0;
  if (Dwarf_Die* unit = dwfl_module_addrdie(module, address, &bias)) {
    Dwarf_Die* scopes = nullptr;
    const int count = dwarf_getscopes(unit, address - bias, &scopes);
    std::string name;
    for (int i = 0; i < count && name.empty(); ++i) {
      const int tag = dwarf_tag(&scopes[i]);
      if (tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine) continue;
      Dwarf_Attribute attribute;
      if (const char* text = dwarf_formstring(dwarf_attr_integrate(&scopes[i], DW_AT_name, &attribute))) name = text;
    }
    std::free(scopes);
    if (!name.empty()) return name;
  }
  const char* symbol = dwfl_module_addrname(module, address);
  return symbol ? symbol : "";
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

CodePlace PluginSymbols::place(uint64_t offset, bool returnAddress) const {
  CodePlace place;
  place.offset = offset;
  if (!reader_->module) return place;
  const Dwarf_Addr address = returnAddress && offset > 0 ? offset - 1 : offset;
  place.function = functionAt(reader_->module, address);
  if (Dwfl_Line* line = dwfl_module_getsrc(reader_->module, address)) {
    int number = 0;
    if (const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr)) {
      place.file = file;
      place.line = uint32_t(number > 0 ? number : 0);
    }
  }
  return place;
}

#else

struct PluginSymbols::Reader {};

PluginSymbols::PluginSymbols(const std::filesystem::path&) : reader_(std::make_unique<Reader>()) {}

PluginSymbols::~PluginSymbols() = default;

CodePlace PluginSymbols::place(uint64_t offset, bool) const { return CodePlace{offset, "", "", 0}; }

#endif

}  // namespace emu
