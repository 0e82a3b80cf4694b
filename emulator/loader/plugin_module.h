// A loaded private copy of a plug-in. Move-only; empty after a move; closing it unloads
// the copy. The receiver's own loader calls go past the interposers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

#include "emulator/types/plugin_mapping.h"
#include "emulator/types/result.h"
#include "emulator/types/unique_fd.h"

namespace emu {

class PluginModule {
 public:
  PluginModule() noexcept = default;
  PluginModule(PluginModule&& other) noexcept;
  PluginModule& operator=(PluginModule&& other) noexcept;
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;
  ~PluginModule() noexcept;

  // Loads the checked bytes of a plug-in file from an anonymous in-memory file, so that
  // its static state starts at zero even when the same file is loaded again, the loader
  // maps exactly what was checked, and no copy is ever left on a disk. Once loaded, the
  // copy goes by `file`'s absolute path in the loader's list of objects, which debuggers
  // (in this process or another, or reading a core file) open for its symbols: the bytes
  // are that file's.
  static Expected<PluginModule> load(std::span<const uint8_t> bytes, const std::filesystem::path& file);

  bool loaded() const { return handle_ != nullptr; }
  void* symbol(const char* name) const;  // null when missing
  const PluginMapping& mapping() const { return mapping_; }
  void close() noexcept;

 private:
  PluginModule(void* handle, UniqueFd fd, PluginMapping mapping)
      : handle_(handle), fd_(std::move(fd)), mapping_(mapping) {}
  void* handle_ = nullptr;
  UniqueFd fd_;  // the in-memory file, held while loaded: its name stays unique
  PluginMapping mapping_;
};

}  // namespace emu
