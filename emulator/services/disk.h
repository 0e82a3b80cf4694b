// The receiver's disk: a host folder is its root. Names are raw bytes, written from the
// root ("/ProgramFiles") or relative to the current folder; none leads outside the root.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/types/settings.h"

namespace emu {

class Disk {
 public:
  explicit Disk(const Settings& settings) : settings_(settings) {}

  // Told the receiver path of every new current folder.
  using FolderWatcher = std::function<void(const std::string& path)>;
  void watchFolder(FolderWatcher watcher) { watcher_ = std::move(watcher); }

  // Back to the start folder (or "/" when it does not exist).
  void reset();
  // The receiver path of the current folder: "/" or "/a/b".
  const std::string& current() const { return current_; }
  // The receiver path a name stands for, or nothing when it climbs above the root.
  std::optional<std::string> normalise(std::string_view name) const;
  // The host path of a name, or nothing when it leads outside the root (also by a link).
  std::optional<std::filesystem::path> resolve(std::string_view name) const;

  bool changeDir(std::string_view path);
  bool exists(std::string_view name) const;
  bool makeFolder(std::string_view name) const;

 private:
  std::filesystem::path root() const;
  void setCurrent(std::string path);

  const Settings& settings_;
  std::string current_ = "/";
  FolderWatcher watcher_;
};

}  // namespace emu
