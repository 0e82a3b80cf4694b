/*
 * Chooses the page folder, lists what may be served from it, and reads files whole. list() maps
 * plain names to paths and types; find() only looks a name up in that map, so the name it is given
 * never becomes part of a path. A file added later stays unknown until list() runs again.
 */
#include "emulator/frontends/web/page_files.h"

#include "emulator/frontends/common/installed_files.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace emu::web {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
}};

// Having no slash and no leading dot rules out paths, ".." and hidden files.
bool plainName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Expected<PageFiles> PageFiles::list(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return Error{"cannot read the page folder '" + folder.string() + "': " + ec.message()};
  PageFiles page;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // is_regular_file() follows links, so a link to a file passes it and needs its own test.
    if (!plainName(name) || !entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    for (const auto& [extension, type] : kTypes) {
      // A file with no matching extension gets no entry; case counts, so LOGO.PNG is left out.
      if (name.ends_with(extension)) page.files_[name] = {entry.path(), std::string(type)};
    }
  }
  if (!page.find("index.html")) return Error{"the page folder '" + folder.string() + "' has no index.html"};
  return page;
}

const PageFiles::File* PageFiles::find(const std::string& name) const {
  auto found = files_.find(name);
  return found == files_.end() ? nullptr : &found->second;
}

std::filesystem::path defaultPageFolder() {
  // A variable that is set but empty counts as unset.
  if (const char* folder = std::getenv("PLIMBO_WEB_DIR"); folder && *folder) return folder;
  if (std::optional<std::filesystem::path> installed = frontends::installedFolder("page")) return *installed;
  return PLIMBO_WEB_PAGE_DIR;
}

Expected<std::string> readSmallFile(const std::filesystem::path& file, size_t limit) {
  std::error_code ec;
  // Does not follow links, so a link is refused even when it leads to a regular file.
  const auto status = std::filesystem::symlink_status(file, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return Error{"not a regular file"};
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > limit) return Error{"larger than " + std::to_string(limit) + " bytes"};
  std::ifstream in(file, std::ios::binary);
  std::string bytes(size_t(size), '\0');
  // A file that could not be opened, or that shrank after its size was taken, fails here.
  if (!in.read(bytes.data(), std::streamsize(bytes.size()))) return Error{"cannot be read"};
  return bytes;
}

}  // namespace emu::web
