#include "emulator/services/files.h"

#include <sys/stat.h>

namespace emu {

TapFile* Files::open(const std::filesystem::path& host, bool create) {
  std::error_code error;
  if (!create && !std::filesystem::is_regular_file(host, error)) return nullptr;
  Handle file(std::fopen(host.c_str(), create ? "w+b" : "rb"));
  if (!file) return nullptr;
  // The FILE's own address serves as the handle: unique while the file is open.
  auto* handle = reinterpret_cast<TapFile*>(file.get());
  files_.emplace(handle, std::move(file));
  return handle;
}

std::optional<uint32_t> Files::length(TapFile* file) const {
  auto it = files_.find(file);
  if (it == files_.end()) return std::nullopt;
  struct stat info {};
  if (fstat(fileno(it->second.get()), &info) != 0) return std::nullopt;
  return uint32_t(info.st_size);
}

uint32_t Files::read(void* buffer, uint32_t blockSize, uint32_t blockCount, TapFile* file) {
  auto it = files_.find(file);
  if (it == files_.end() || !buffer || blockSize == 0) return 0;
  return uint32_t(std::fread(buffer, blockSize, blockCount, it->second.get()));
}

bool Files::close(TapFile* file) { return files_.erase(file) != 0; }

}  // namespace emu
