// Names for addresses in a plug-in file: the function, the source file and the line, from
// the file's own debug information or, when it was shipped without, from its debug file
// beside it (Plimbo.debug.tap or Plimbo.tap.debug for Plimbo.tap). Read with elfutils'
// libdw, which reads a file of either target; a build without it names nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "emulator/types/crash.h"

namespace emu {

class PluginSymbols {
 public:
  explicit PluginSymbols(const std::filesystem::path& plugin);  // a file it cannot read names nothing
  ~PluginSymbols();
  PluginSymbols(const PluginSymbols&) = delete;
  PluginSymbols& operator=(const PluginSymbols&) = delete;

  // `offset` is where the code was (a crash's program counter) or, with `returnAddress`,
  // where a call returns to: then the call's own line is named. Innermost first: a
  // function inlined there, then the one it was inlined into, at the line of the call.
  std::vector<CodePlace> places(uint64_t offset, bool returnAddress) const;

  // The file the names come from: the plug-in or its debug file; empty when none.
  const std::filesystem::path& source() const { return source_; }

 private:
  struct Reader;
  std::filesystem::path source_;
  std::unique_ptr<Reader> reader_;
};

}  // namespace emu
