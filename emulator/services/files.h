// Files the plug-in has open on the receiver's disk, each behind an opaque handle.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

struct TapFile;

namespace emu {

class Files {
 public:
  // Opens a host file for reading (or, `create`, makes it empty for reading and writing);
  // null when it cannot be opened.
  TapFile* open(const std::filesystem::path& host, bool create);
  bool isOpen(TapFile* file) const { return files_.contains(file); }
  std::optional<uint32_t> length(TapFile* file) const;
  // Whole blocks read, 0 on failure.
  uint32_t read(void* buffer, uint32_t blockSize, uint32_t blockCount, TapFile* file);
  bool close(TapFile* file);
  void closeAll() { files_.clear(); }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  using Handle = std::unique_ptr<std::FILE, Closer>;
  std::map<TapFile*, Handle> files_;
};

}  // namespace emu
