#include "emulator/loader/plugin_module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "emulator/loader/c_library.h"

namespace emu {
namespace {

// The loaded segments of the object whose load bias is `bias`.
PluginMapping mappingOf(uintptr_t bias) {
  PluginMapping mapping{bias, UINTPTR_MAX, 0};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* m = static_cast<PluginMapping*>(data);
        if (info->dlpi_addr != m->bias) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& header = info->dlpi_phdr[i];
          if (header.p_type != PT_LOAD) continue;
          m->begin = std::min<uintptr_t>(m->begin, info->dlpi_addr + header.p_vaddr);
          m->end = std::max<uintptr_t>(m->end, info->dlpi_addr + header.p_vaddr + header.p_memsz);
        }
        return 1;
      },
      &mapping);
  if (mapping.end == 0) mapping.begin = 0;
  return mapping;
}

// The loader's entry for the copy takes the name of the file it was checked from. The
// loader frees the name with the entry, so it is the C library's allocation.
void nameAfter(link_map* entry, const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  char* name = strdup((ec ? file : absolute).c_str());
  if (!name) return;  // it keeps the in-memory file's name
  std::free(entry->l_name);
  entry->l_name = name;
}

}  // namespace

PluginModule::PluginModule(PluginModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), fd_(std::move(other.fd_)), mapping_(std::exchange(other.mapping_, {})) {}

PluginModule& PluginModule::operator=(PluginModule&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    fd_ = std::move(other.fd_);
    mapping_ = std::exchange(other.mapping_, {});
  }
  return *this;
}

PluginModule::~PluginModule() noexcept { close(); }

void PluginModule::close() noexcept {
  if (handle_) real::dlclose(std::exchange(handle_, nullptr));
  fd_.reset();
  mapping_ = {};
}

Expected<PluginModule> PluginModule::load(std::span<const uint8_t> bytes, const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  UniqueFd fd(memfd_create(("plimbo-" + name).c_str(), MFD_CLOEXEC));
  if (!fd) return Error{"cannot make the private copy of " + name + ": " + std::strerror(errno)};
  for (size_t done = 0; done < bytes.size();) {
    ssize_t wrote = real::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return Error{"cannot make the private copy of " + name + ": " + std::strerror(errno)};
    done += size_t(wrote);
  }
  // A name of its own while it stays open: the loader takes an equal name for the same
  // object. With the process's own number, not "self": a debugger in another process that
  // hears of the load (before the name below replaces it) opens the same file.
  std::string path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd.get());
  real::dlerror();
  void* handle = real::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = real::dlerror();
    std::string why = error ? error : "unknown error";
    if (why.starts_with(path + ": ")) why.erase(0, path.size() + 2);
    return Error{"cannot load " + name + ": " + why};
  }
  link_map* entry = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &entry) != 0 || !entry) {
    real::dlclose(handle);
    return Error{"cannot load " + name + ": the loader does not say where it put it"};
  }
  const PluginMapping mapping = mappingOf(entry->l_addr);
  nameAfter(entry, file);
  return PluginModule(handle, std::move(fd), mapping);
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
