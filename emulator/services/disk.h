// The receiver's disk: a host folder is its root. Names are raw bytes, written from the
// root ("/ProgramFiles") or relative to the current folder; none leads outside the root.
//
// A name is resolved one folder at a time from the root, each opened without following
// links; a link met on the way is read and followed only where it stays inside. So the
// cost of an operation grows with the depth of its name and no further, and no link or
// rename can carry a name out between a check and its use.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/types/result.h"
#include "emulator/types/settings.h"
#include "emulator/types/unique_fd.h"

namespace emu {

struct DiskFile {
  UniqueFd fd;
  std::filesystem::path host;  // where the file lies on the PC, every link followed
};

class Disk {
 public:
  // The root folder is opened here and held: a folder put in its place later (a link to
  // "/", say) changes nothing. A new Settings::diskRoot is opened at the next call.
  explicit Disk(const Settings& settings) : settings_(settings) { heldRoot(); }

  // Told the receiver path of every new current folder.
  using FolderWatcher = std::function<void(const std::string& path)>;
  void watchFolder(FolderWatcher watcher) { watcher_ = std::move(watcher); }

  // Back to the start folder (or "/" when it does not exist).
  void reset();
  // The receiver path of the current folder: "/" or "/a/b".
  const std::string& current() const { return current_; }
  // The receiver path a name stands for, or nothing when it climbs above the root.
  std::optional<std::string> normalise(std::string_view name) const;

  bool changeDir(std::string_view path);
  bool exists(std::string_view name) const;
  bool makeFolder(std::string_view name) const;
  // Removes a file, a link (not what it leads to) or an empty folder; never the root nor
  // a folder that holds the current one.
  Status remove(std::string_view name) const;

  enum class Access { Read, Create };
  // A regular file opened for reading, or (Create) made or emptied for reading and
  // writing; made only where no file is, and never one with a second name (a hard link
  // may lead outside the disk). Never waits on a pipe or a device.
  Expected<DiskFile> openFile(std::string_view name, Access access) const;

 private:
  // The folder that holds a name, and the name in it ("" for the root itself), with every
  // link on the way followed. The name itself need not exist.
  struct Place {
    UniqueFd folder;
    std::string name;
    std::filesystem::path host;  // the folder's place on the PC
  };
  Expected<Place> locate(std::string_view name) const;
  struct Root {
    std::filesystem::path path;  // as the settings named it
    UniqueFd fd;                 // the folder itself
    std::string real;            // its place on the PC when it was opened
  };
  // The root as opened for the settings' diskRoot; its fd is invalid when it could not be.
  const Root& heldRoot() const;
  void setCurrent(std::string path);

  const Settings& settings_;
  mutable Root root_;
  std::string current_ = "/";
  FolderWatcher watcher_;
};

}  // namespace emu
