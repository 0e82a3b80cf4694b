// A loaded private copy of a plug-in. Move-only; empty after a move; closing it unloads
// the copy. The receiver's own loader calls go past the interposers.
#pragma once

#include <filesystem>

#include "emulator/types/result.h"

namespace emu {

class PluginModule {
 public:
  PluginModule() noexcept = default;
  PluginModule(PluginModule&& other) noexcept;
  PluginModule& operator=(PluginModule&& other) noexcept;
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;
  ~PluginModule() noexcept;

  // Copies the file to a unique temporary name and loads that copy, so that its static
  // state starts at zero even when the same file is loaded again.
  static Expected<PluginModule> load(const std::filesystem::path& file);

  bool loaded() const { return handle_ != nullptr; }
  void* symbol(const char* name) const;  // null when missing
  void close() noexcept;

 private:
  explicit PluginModule(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace emu
