#include "emulator/core/plugin_check.h"

#include <algorithm>

#include "emulator/api/interface_names.h"
#include "emulator/loader/load_check.h"
#include "emulator/loader/plugin_file.h"

namespace emu {
namespace {

constexpr std::string_view kCalls[] = {
#define EMU_CALL_NAME(name) #name,
    EMU_INTERFACE_FUNCTIONS(EMU_CALL_NAME)
#undef EMU_CALL_NAME
};

// Every reason the receiver would refuse the file's links: no entry point, a shared
// library, a call it does not have.
void checkLinks(const PluginLinks& links, std::vector<std::string>& refusals) {
  const auto& defined = links.defined;
  if (std::find(defined.begin(), defined.end(), "__TAP_Init_") == defined.end()) {
    refusals.push_back("no entry point __TAP_Init_");
  }
  for (const std::string& library : links.needed) {
    refusals.push_back("it needs the shared library " + library + ", which a receiver does not have");
  }
  for (const std::string& name : links.undefined) {
    if (name.starts_with("TAP_") && std::find(std::begin(kCalls), std::end(kCalls), name) == std::end(kCalls)) {
      refusals.push_back("it calls " + name + ", which this receiver does not implement");
    }
  }
}

}  // namespace

std::span<const std::string_view> interfaceCalls() { return kCalls; }

Expected<PluginVerdict> checkPluginFile(const std::filesystem::path& file) {
  Expected<std::vector<uint8_t>> bytes = readPluginBytes(file);
  if (!bytes && bytes.error().starts_with("cannot read the file")) return Error{bytes.error()};
  PluginVerdict verdict;
  // The identity and the links are read from the same tables: one fault in them is one refusal.
  const auto refuse = [&verdict](const std::string& why) {
    if (std::find(verdict.refusals.begin(), verdict.refusals.end(), why) == verdict.refusals.end()) {
      verdict.refusals.push_back(why);
    }
  };
  if (!bytes) {
    refuse(bytes.error());
  } else if (Status header = checkPluginHeader(*bytes); !header && !pluginMachine(*bytes)) {
    refuse(header.error());
  } else {
    // A plug-in for the other machine: its identity and links, not the loader's tables,
    // which are this machine's loader's.
    if (!header) refuse(header.error());
    if (Expected<PluginIdentity> identity = readPluginIdentity(*bytes)) {
      verdict.identity = std::move(*identity);
    } else {
      refuse(identity.error());
    }
    if (Status loadable = header ? checkLoadable(*bytes) : Status{}; !loadable) {
      refuse(loadable.error());
    }
    if (Expected<PluginLinks> links = readPluginLinks(*bytes)) {
      checkLinks(*links, verdict.refusals);
    } else {
      refuse(links.error());
    }
  }
  return verdict;
}

}  // namespace emu
