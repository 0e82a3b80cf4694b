// Files the plug-in has open on the receiver's disk, each behind an opaque handle. A
// receiver keeps only so many open at once (Settings::maxOpenFiles).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "emulator/types/result.h"
#include "emulator/types/unique_fd.h"

struct TapFile;

namespace emu {

class Files {
 public:
  explicit Files(const uint32_t& limit) : limit_(limit) {}

  // Whether one more file may be opened, or why not (the limit is reached).
  Status room() const;
  // A handle for an opened file, or why there is none; `writable` for one the plug-in made.
  Expected<TapFile*> add(UniqueFd fd, bool writable = false);
  bool isOpen(TapFile* file) const { return files_.contains(file); }
  std::optional<uint32_t> length(TapFile* file) const;
  // Whole blocks read, 0 on failure.
  uint32_t read(void* buffer, uint32_t blockSize, uint32_t blockCount, TapFile* file);
  // Whole blocks written, or why none were: the file is for reading, or would grow past
  // what TAP_Hdd_Flen can tell (4 GiB).
  Expected<uint32_t> write(const void* buffer, uint32_t blockSize, uint32_t blockCount, TapFile* file);
  bool close(TapFile* file);
  void closeAll() { files_.clear(); }
  size_t open() const { return files_.size(); }

 private:
  struct Open {
    UniqueFd fd;
    bool writable = false;
  };
  const uint32_t& limit_;
  std::map<TapFile*, std::unique_ptr<Open>> files_;
};

}  // namespace emu
