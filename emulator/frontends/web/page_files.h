// The page's own files, the only files the server gives out besides the sounds the
// plug-in has started: the regular files directly in the page folder, listed once when
// the server starts, each with its type. A request names one of them or gets nothing.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "emulator/types/result.h"

namespace emu::web {

class PageFiles {
 public:
  struct File {
    std::filesystem::path host;
    std::string type;  // the Content-Type
  };

  static Expected<PageFiles> list(const std::filesystem::path& folder);
  const File* find(const std::string& name) const;

 private:
  std::map<std::string, File> files_;
};

// The page folder: $PLIMBO_WEB_DIR when set, else an installed receiver-emu's
// (../share/receiver-emu/page), else the one beside the sources.
std::filesystem::path defaultPageFolder();

// A whole file of at most `limit` bytes, or why not: what the server sends.
Expected<std::string> readSmallFile(const std::filesystem::path& file, size_t limit);

}  // namespace emu::web
