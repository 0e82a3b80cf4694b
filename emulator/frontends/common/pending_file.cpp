/*
 * Creates a hidden temporary file in the target's own folder, fills it and renames it over the
 * target; staying in one folder lets the rename replace the old version in a single step. The
 * constructor opens the file, commit() writes and renames, and the destructor unlinks whatever
 * temporary_ still names. A successful commit() closes the descriptor, so a second call returns
 * false.
 */
#include "emulator/frontends/common/pending_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace emu::frontends {

PendingFile::PendingFile(std::filesystem::path file) : file_(std::move(file)) {
  const std::filesystem::path folder = file_.has_parent_path() ? file_.parent_path() : ".";
  std::string pattern = (folder / ("." + file_.filename().string() + ".partial-XXXXXX")).string();
  fd_ = UniqueFd(mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd_) {
    error_ = "cannot write '" + file_.string() + "': " + std::strerror(errno);
    return;
  }
  // Set only once mkostemp has made the file, so a failed open leaves the destructor nothing to
  // unlink.
  temporary_ = pattern;
}

PendingFile::~PendingFile() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool PendingFile::commit(std::string_view bytes) {
  if (!fd_) return false;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error_ = "cannot write '" + file_.string() + "': " + std::strerror(errno);
      return false;
    }
    done += size_t(wrote);
  }
  // The temporary file is the user's, with the usual modes (mkstemp makes it private).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_.get(), 0666 & ~mask);
  if (::rename(temporary_.c_str(), file_.c_str()) != 0) {
    error_ = "cannot write '" + file_.string() + "': " + std::strerror(errno);
    return false;
  }
  // The name is gone after the rename; clearing it keeps the destructor from unlinking it.
  temporary_.clear();
  fd_.reset();
  return true;
}

}  // namespace emu::frontends
