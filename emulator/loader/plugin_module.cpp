/*
 * Copies a plug-in's bytes into an in-memory file, has the system loader open that copy through
 * its /proc/self/fd path, and keeps the loader's handle and the descriptor together until close().
 */
#include "emulator/loader/plugin_module.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "emulator/loader/c_library.h"

namespace emu {

PluginModule::PluginModule(PluginModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), fd_(std::move(other.fd_)) {}

PluginModule& PluginModule::operator=(PluginModule&& other) noexcept {
  if (this != &other) {
    // Unloads the module held so far; without this its handle would be overwritten and never
    // closed.
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    fd_ = std::move(other.fd_);
  }
  return *this;
}

PluginModule::~PluginModule() noexcept { close(); }

void PluginModule::close() noexcept {
  // The copy is unloaded before its descriptor goes, so the number in its path is not reused while
  // the loader still knows the object by it.
  if (handle_) real::dlclose(std::exchange(handle_, nullptr));
  fd_.reset();
}

Expected<PluginModule> PluginModule::load(std::span<const uint8_t> bytes, const std::string& name) {
  UniqueFd fd(memfd_create(("plimbo-" + name).c_str(), MFD_CLOEXEC));
  if (!fd) return Error{"cannot make the private copy of " + name + ": " + std::strerror(errno)};
  for (size_t done = 0; done < bytes.size();) {
    ssize_t wrote = real::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return Error{"cannot make the private copy of " + name + ": " + std::strerror(errno)};
    done += size_t(wrote);
  }
  // A name of its own while it stays open: the loader takes an equal name for the same object.
  std::string path = "/proc/self/fd/" + std::to_string(fd.get());
  real::dlerror();
  void* handle = real::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = real::dlerror();
    std::string why = error ? error : "unknown error";
    if (why.starts_with(path + ": ")) why.erase(0, path.size() + 2);
    return Error{"cannot load " + name + ": " + why};
  }
  return PluginModule(handle, std::move(fd));
}

void* PluginModule::symbol(const char* name) const {
  if (!handle_) return nullptr;
  // A null address alone does not prove a failed lookup, so dlerror decides; an older error left
  // uncleared would make a symbol that was found look missing.
  real::dlerror();
  void* address = real::dlsym(handle_, name);
  return real::dlerror() ? nullptr : address;
}

}  // namespace emu
