// The small plug-ins built for these tests, and a listener that keeps what it hears.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "emulator/types/listener.h"

namespace plimbo::test {

inline std::filesystem::path testPlugin(const char* name) {
  return std::filesystem::path(TEST_PLUGIN_DIR) / (std::string(name) + ".tap");
}
inline std::filesystem::path probePlugin() { return testPlugin("probe_plugin"); }

struct RecordingListener : emu::Listener {
  std::vector<std::string> logs, terminals, sounds, prints;
  std::vector<int32_t> started;
  int frames = 0, exits = 0;
  emu::Image frame;
  void onStarted(int32_t result) override { started.push_back(result); }
  void onSync(const emu::Image& image) override { ++frames, frame = image; }
  void onSound(std::string file) override { sounds.push_back(file); }
  void onPrint(std::string text) override { prints.push_back(text); }
  void onTerminal(int pts, std::string text) override { terminals.push_back(std::to_string(pts) + ":" + text); }
  void onExited() override { ++exits; }
  void onKey(uint32_t code, uint32_t result) override { keys.push_back({code, result}); }
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  void onLog(std::string line) override { logs.push_back(line); }
};

}  // namespace plimbo::test
