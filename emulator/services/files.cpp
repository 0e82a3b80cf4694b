/*
 * Keeps the plug-in's open files in a map from handle to record, and reads and writes whole blocks
 * through their descriptors. A handle is looked up and never followed, so a stale or null one is
 * simply not found. A read moves the descriptor's own position; a write goes to that position with
 * pwrite and then moves it, so both go on from one place in the file.
 */
#include "emulator/services/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace emu {

Status Files::room() const {
  // The limit is a reference, read afresh at each call: lowering it refuses new files but closes
  // none.
  if (files_.size() >= limit_) return Error{std::to_string(limit_) + " files are open, as many as the receiver keeps"};
  return {};
}

Expected<TapFile*> Files::add(UniqueFd fd, bool writable) {
  if (Status free = room(); !free) return Error{free.error()};
  auto open = std::make_unique<Open>(Open{std::move(fd), writable});
  // The record's own address serves as the handle: unique while the file is open.
  auto* handle = reinterpret_cast<TapFile*>(open.get());
  files_.emplace(handle, std::move(open));
  return handle;
}

std::optional<uint32_t> Files::length(TapFile* file) const {
  auto it = files_.find(file);
  if (it == files_.end()) return std::nullopt;
  struct stat info {};
  if (fstat(it->second->fd.get(), &info) != 0) return std::nullopt;
  return uint32_t(info.st_size);
}

uint32_t Files::read(void* buffer, uint32_t blockSize, uint32_t blockCount, TapFile* file) {
  auto it = files_.find(file);
  if (it == files_.end() || !buffer || blockSize == 0) return 0;
  const uint64_t wanted = uint64_t(blockSize) * blockCount;
  uint64_t done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < wanted) {
    ssize_t got = ::read(it->second->fd.get(), bytes + done, size_t(std::min<uint64_t>(wanted - done, 1u << 30)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += uint64_t(got);
  }
  // With 10 bytes left in the file, 5 blocks of 4 give done = 10 and a result of 2; the position
  // has still moved by all 10.
  return uint32_t(done / blockSize);
}

Expected<uint32_t> Files::write(const void* buffer, uint32_t blockSize, uint32_t blockCount, TapFile* file) {
  auto it = files_.find(file);
  if (it == files_.end()) return Error{"not an open file"};
  if (!it->second->writable) return Error{"the file is open for reading only (TAP_Hdd_Create makes one to write)"};
  if (!buffer || blockSize == 0 || blockCount == 0) return uint32_t{0};
  const int fd = it->second->fd.get();
  const off_t at = lseek(fd, 0, SEEK_CUR);
  const uint64_t wanted = uint64_t(blockSize) * blockCount;
  // Tested before the first byte goes out, so a refused write leaves the file as it was. Ending at
  // 4294967295 passes, one byte more does not.
  if (at < 0 || uint64_t(at) + wanted > UINT32_MAX) return Error{"the file would grow past 4 GiB"};
  // pwrite, not write: the executable's own write is the plug-in's interposer.
  uint64_t done = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < wanted) {
    ssize_t wrote = pwrite(fd, bytes + done, size_t(std::min<uint64_t>(wanted - done, 1u << 30)), at + off_t(done));
    if (wrote < 0 && errno == EINTR) continue;
    // A failure midway is not returned as an error: the whole blocks written so far are the
    // answer.
    if (wrote <= 0) break;
    done += uint64_t(wrote);
  }
  lseek(fd, at + off_t(done), SEEK_SET);  // on from what was written, as a read goes on
  return uint32_t(done / blockSize);
}

bool Files::close(TapFile* file) { return files_.erase(file) != 0; }

}  // namespace emu
