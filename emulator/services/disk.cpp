/*
 * Turns names on the emulated disk into an open host folder plus a last name, and does the file
 * work relative to that folder's descriptor instead of through a host path. Names are first made
 * absolute as text by normalise, then walked part by part by locate, which follows symbolic links
 * itself so that each step can be held inside the root. The other operations build on these two,
 * and share the current folder and one root descriptor that is kept open between calls.
 */
#include "emulator/services/disk.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace emu {

namespace {

constexpr int kMaxLinks = 40;  // as the system's own resolution allows

// Adds the parts of `path` to the end of `parts` in order, "" and "." left out.
void appendParts(std::string_view path, std::vector<std::string>& parts) {
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // ".." stays in: normalise cancels it against the part before it, while locate steps to the
    // real parent folder.
    if (!part.empty() && part != ".") parts.emplace_back(part);
  }
}

// Reads errno, so it must be called before anything else can change it.
std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// An empty name means the folder itself, which is how locate reports the root. A link is looked
// at, not followed.
bool exists(const UniqueFd& folder, const std::string& name, struct stat& info) {
  if (name.empty()) return fstat(folder.get(), &info) == 0;
  return fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

void Disk::reset() {
  current_.assign(1, '/');  // a relative start folder is read from the root
  // The watcher hears of the folder once either way, since changeDir reports only on success; the
  // assignment above is silent.
  if (!changeDir(settings_.startFolder)) setCurrent("/");
}

void Disk::setCurrent(std::string path) {
  current_ = std::move(path);
  if (watcher_) watcher_(current_);
}

// Works on text alone, without looking at the disk. From "/a/b", "../c/./d" becomes "/a/c/d"; an
// empty name gives nothing.
std::optional<std::string> Disk::normalise(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  std::vector<std::string> parts, resolved;
  if (name.front() != '/') appendParts(current_, parts);
  appendParts(name, parts);
  for (std::string& part : parts) {
    if (part != "..") {
      resolved.push_back(std::move(part));
    } else if (resolved.empty()) {
      // Climbing past the root is an error, not a stop at the root: "/a/../.." gives nothing.
      return std::nullopt;
    } else {
      resolved.pop_back();
    }
  }
  std::string path;
  for (const std::string& part : resolved) (path += '/') += part;
  return path.empty() ? std::string("/") : path;
}

// Reopens only when the setting has changed or the last attempt failed. Both parts are needed: the
// descriptor starts each walk, and the resolved path is compared with absolute link targets.
const Disk::Root& Disk::heldRoot() const {
  if (root_.fd && root_.path == settings_.diskRoot) return root_;
  root_ = Root{settings_.diskRoot, UniqueFd(), {}};
  const std::string root = settings_.diskRoot.empty() ? std::string(".") : settings_.diskRoot.string();
  std::unique_ptr<char, decltype(&std::free)> real(realpath(root.c_str(), nullptr), &std::free);
  UniqueFd fd(openat(AT_FDCWD, root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (real && fd) {
    root_.fd = std::move(fd);
    root_.real = real.get();
  }
  return root_;
}

// The last part may be missing, so that callers can create it; a missing part before it is an
// error. The place's host path is that of the folder, without the last name.
Expected<Disk::Place> Disk::locate(std::string_view name) const {
  std::optional<std::string> path = normalise(name);
  if (!path) return Error{"the name climbs above the disk's root"};
  const Root& root = heldRoot();
  if (!root.fd) return Error{systemError("the disk's root")};
  const UniqueFd& rootFd = root.fd;
  const std::string& rootPath = root.real;

  std::vector<std::string> todo;  // the parts still to walk, the next one last
  appendParts(*path, todo);
  std::reverse(todo.begin(), todo.end());
  // A duplicate, so the walk can replace or hand over its folder while the held root stays open.
  auto openRoot = [&] { return UniqueFd(fcntl(rootFd.get(), F_DUPFD_CLOEXEC, 0)); };
  UniqueFd folder = openRoot();
  std::vector<std::string> walked;  // the real folders from the root to `folder`
  int links = 0;
  auto at = [&](UniqueFd&& fd, std::string&& last) {
    std::filesystem::path host = rootPath;
    for (const std::string& part : walked) host /= part;
    return Place{std::move(fd), std::move(last), std::move(host)};
  };
  while (!todo.empty()) {
    std::string part = std::move(todo.back());
    todo.pop_back();
    if (part == "..") {  // only from a link's target: the folder's real parent
      // One entry is pushed for each folder entered, so an empty list means the walk stands at the
      // root.
      if (walked.empty()) return Error{"a link leads outside the disk"};
      folder = UniqueFd(openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!folder) return Error{systemError("..")};
      walked.pop_back();
      continue;
    }
    struct stat info {};
    if (fstatat(folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && todo.empty()) return at(std::move(folder), std::move(part));
      return Error{systemError(part.c_str())};
    }
    if (S_ISLNK(info.st_mode)) {
      // Counted over the whole walk, so a link to itself ends with an error at the 41st step.
      if (++links > kMaxLinks) return Error{"too many links"};
      std::vector<char> target(size_t(info.st_size) + 2);
      ssize_t length = readlinkat(folder.get(), part.c_str(), target.data(), target.size());
      // A full buffer may mean a target cut short, as readlinkat doesn't report that; the spare
      // bytes leave room for the expected length.
      if (length < 0 || size_t(length) >= target.size()) return Error{systemError(part.c_str())};
      std::string_view to(target.data(), size_t(length));
      std::vector<std::string> parts;
      // With a root of "/srv/disk", the target "/srv/disk/a" leaves "/a" to walk, while
      // "/srv/disk2/a" is refused because no slash follows the prefix.
      if (to.starts_with('/')) {
        // A host path: it must name something inside the root, and is walked from there.
        bool inside = rootPath == "/" || to == rootPath || (to.starts_with(rootPath) && to[rootPath.size()] == '/');
        if (!inside) {
          return Error{"a link leads outside the disk"};
        }
        if (rootPath != "/") to.remove_prefix(rootPath.size());
        folder = openRoot();
        walked.clear();
      }
      appendParts(to, parts);
      // Goes before what is left: with "c" still to walk, the target "x/y" gives c, y, x, and x
      // comes next. A relative target continues from the folder holding the link.
      todo.insert(todo.end(), parts.rbegin(), parts.rend());
      continue;
    }
    if (todo.empty()) return at(std::move(folder), std::move(part));
    if (!S_ISDIR(info.st_mode)) return Error{part + " is not a folder"};
    // Fails if a link has replaced the folder since it was looked at, so the link isn't followed
    // uncounted.
    folder = UniqueFd(openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return Error{systemError(part.c_str())};
    walked.push_back(std::move(part));
  }
  // Reached for the root, or when a link's target ends in ".." or at the root.
  return at(std::move(folder), std::string());
}

bool Disk::changeDir(std::string_view path) {
  std::optional<std::string> target = normalise(path);
  Expected<Place> place = locate(path);
  struct stat info {};
  if (!target || !place || !emu::exists(place->folder, place->name, info) || !S_ISDIR(info.st_mode)) return false;
  // Keeps the name as spelled, links included, so a later ".." drops the link's name.
  setCurrent(std::move(*target));
  return true;
}

bool Disk::exists(std::string_view name) const {
  Expected<Place> place = locate(name);
  struct stat info {};
  return place && emu::exists(place->folder, place->name, info);
}

bool Disk::makeFolder(std::string_view name) const {
  Expected<Place> place = locate(name);
  return place && !place->name.empty() && mkdirat(place->folder.get(), place->name.c_str(), 0777) == 0;
}

// Only the parent is located, so a link in last place is itself removed and its target stays.
Status Disk::remove(std::string_view name) const {
  std::optional<std::string> path = normalise(name);
  if (!path) return Error{"the name climbs above the disk's root"};
  if (*path == "/") return Error{"the root cannot be removed"};
  // The added slash keeps a current folder of "/ab" from blocking the removal of "/a".
  if (current_ == *path || current_.starts_with(*path + "/")) return Error{"it holds the current folder"};
  const size_t slash = path->rfind('/');
  const std::string leaf = path->substr(slash + 1);
  Expected<Place> parent = locate(slash == 0 ? std::string("/") : path->substr(0, slash));
  if (!parent) return Error{parent.error()};
  UniqueFd folder = parent->name.empty()
                        ? std::move(parent->folder)
                        : UniqueFd(openat(parent->folder.get(), parent->name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return Error{systemError("its folder")};
  struct stat info {};
  if (fstatat(folder.get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Error{systemError("no such file")};
  // A folder that still holds something is not removed; the system call fails.
  if (unlinkat(folder.get(), leaf.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    return Error{systemError("cannot remove it")};
  }
  return {};
}

Expected<DiskFile> Disk::openFile(std::string_view name, Access access) const {
  Expected<Place> place = locate(name);
  if (!place) return Error{place.error()};
  if (place->name.empty()) return Error{"the root is a folder"};
  const int dir = place->folder.get();
  const char* file = place->name.c_str();
  const int flags = (access == Access::Create ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  if (access == Access::Create) {
    // O_EXCL tells a new file from an existing one, which goes on to the checks below.
    UniqueFd made(openat(dir, file, flags | O_CREAT | O_EXCL, 0666));
    if (made) return DiskFile{std::move(made), place->host / place->name};
    if (errno != EEXIST) return Error{systemError("cannot create it")};
  }
  // Looked at before it is opened, so that no device or pipe is ever opened.
  struct stat before {};
  if (fstatat(dir, file, &before, AT_SYMLINK_NOFOLLOW) != 0) return Error{systemError("cannot open it")};
  if (!S_ISREG(before.st_mode)) return Error{S_ISDIR(before.st_mode) ? "a folder" : "not a regular file"};
  UniqueFd fd(openat(dir, file, flags));
  struct stat info {};
  if (!fd || fstat(fd.get(), &info) != 0) return Error{systemError("cannot open it")};
  if (info.st_ino != before.st_ino || info.st_dev != before.st_dev || !S_ISREG(info.st_mode)) {
    return Error{"it changed while it was opened"};
  }
  if (info.st_nlink > 1) return Error{"it has more than one name (a hard link may lead outside the disk)"};
  // Emptied only after the checks, so a refused file keeps its contents.
  if (access == Access::Create && ftruncate(fd.get(), 0) != 0) return Error{systemError("cannot empty it")};
  return DiskFile{std::move(fd), place->host / place->name};
}

}  // namespace emu
