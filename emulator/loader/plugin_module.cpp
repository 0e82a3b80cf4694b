#include "emulator/loader/plugin_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <utility>

#include "emulator/loader/c_library.h"

namespace emu {

namespace fs = std::filesystem;

PluginModule::PluginModule(PluginModule&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

PluginModule& PluginModule::operator=(PluginModule&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

PluginModule::~PluginModule() noexcept { close(); }

void PluginModule::close() noexcept {
  if (handle_) real::dlclose(std::exchange(handle_, nullptr));
}

Expected<PluginModule> PluginModule::load(const fs::path& file) {
  static std::atomic<unsigned> copies{0};
  std::error_code error;
  fs::path copy = fs::temp_directory_path(error) /
                  ("plimbo-" + std::to_string(getpid()) + "-" + std::to_string(copies++) + "-" +
                   file.filename().string());
  if (error) return Error{"no temporary folder: " + error.message()};
  if (!fs::copy_file(file, copy, fs::copy_options::overwrite_existing, error)) {
    return Error{"cannot copy " + file.string() + ": " + error.message()};
  }
  real::dlerror();
  void* handle = real::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The mapping outlives the name: the copy leaves no file behind.
  fs::remove(copy, error);
  if (!handle) {
    const char* why = real::dlerror();
    return Error{"cannot load " + file.filename().string() + ": " + (why ? why : "unknown error")};
  }
  return PluginModule(handle);
}

void* PluginModule::symbol(const char* name) const {
  if (!handle_) return nullptr;
  real::dlerror();
  void* address = real::dlsym(handle_, name);
  return real::dlerror() ? nullptr : address;
}

}  // namespace emu
