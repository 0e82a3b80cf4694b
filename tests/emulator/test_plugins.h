// The small plug-ins built for these tests.
#pragma once

#include <filesystem>
#include <string>

namespace plimbo::test {

inline std::filesystem::path testPlugin(const char* name) {
  return std::filesystem::path(TEST_PLUGIN_DIR) / (std::string(name) + ".tap");
}
inline std::filesystem::path probePlugin() { return testPlugin("probe_plugin"); }

}  // namespace plimbo::test
