#include "emulator/services/disk.h"

#include <system_error>
#include <vector>

namespace emu {

namespace fs = std::filesystem;

fs::path Disk::root() const { return settings_.diskRoot.empty() ? fs::path(".") : settings_.diskRoot; }

void Disk::reset() {
  current_.assign(1, '/');  // a relative start folder is read from the root
  if (!changeDir(settings_.startFolder)) setCurrent("/");
}

void Disk::setCurrent(std::string path) {
  current_ = std::move(path);
  if (watcher_) watcher_(current_);
}

std::optional<std::string> Disk::normalise(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  std::vector<std::string_view> parts;
  auto split = [&parts](std::string_view path) {
    while (!path.empty()) {
      size_t slash = path.find('/');
      std::string_view part = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
    return true;
  };
  if (name.front() != '/' && !split(current_)) return std::nullopt;
  if (!split(name)) return std::nullopt;
  std::string path;
  for (std::string_view part : parts) (path += '/') += part;
  return path.empty() ? std::string("/") : path;
}

std::optional<fs::path> Disk::resolve(std::string_view name) const {
  std::optional<std::string> path = normalise(name);
  if (!path) return std::nullopt;
  std::error_code error;
  fs::path base = fs::weakly_canonical(fs::absolute(root(), error), error);
  if (error) return std::nullopt;
  fs::path host = base / fs::path(path->substr(1));
  fs::path real = fs::weakly_canonical(host, error);
  if (error) return std::nullopt;
  // A link may point anywhere: what it reaches must still lie inside the root.
  auto [rootEnd, realIt] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  if (rootEnd != base.end()) return std::nullopt;
  return host;
}

bool Disk::changeDir(std::string_view path) {
  std::optional<std::string> target = normalise(path);
  std::optional<fs::path> host = resolve(path);
  std::error_code error;
  if (!target || !host || !fs::is_directory(*host, error)) return false;
  setCurrent(std::move(*target));
  return true;
}

bool Disk::exists(std::string_view name) const {
  std::optional<fs::path> host = resolve(name);
  std::error_code error;
  return host && fs::exists(*host, error);
}

bool Disk::makeFolder(std::string_view name) const {
  std::optional<fs::path> host = resolve(name);
  std::error_code error;
  return host && fs::create_directory(*host, error);
}

}  // namespace emu
