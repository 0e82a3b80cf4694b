// A file that appears whole or not at all: written under a temporary name beside it and
// renamed over it once complete, so a crash or a kill on the way leaves the last complete
// version (a recording, a screenshot), never an empty or half-written one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "emulator/types/unique_fd.h"

namespace emu::frontends {

class PendingFile {
 public:
  // Makes the temporary file beside `file`; valid() says whether that worked, and
  // error() why not.
  explicit PendingFile(std::filesystem::path file);
  ~PendingFile();  // a file never committed leaves no temporary behind
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool valid() const { return bool(fd_); }
  const std::string& error() const { return error_; }

  // Writes `bytes` and puts the file in place; false, with error(), when that fails.
  bool commit(std::string_view bytes);

 private:
  std::filesystem::path file_;
  std::filesystem::path temporary_;
  UniqueFd fd_;
  std::string error_;
};

}  // namespace emu::frontends
