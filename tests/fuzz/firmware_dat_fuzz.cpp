// The game's reader of the firmware description file, as the loaded plug-in carries it:
// the input is the file "FirmwareTMS.dat" on the receiver's disk, located, read whole and
// checked as at start-up; and the check alone over the input in a heap block that ends
// where the input ends. Nothing is read outside the file's bytes, nothing crashes.
//
// The reader holds the first usable file for the rest of the run, as the game relies on;
// an unusable one it lets go and reads again next time. The plug-in is loaded once: the
// fuzzer's coverage counters live in it, so it cannot be unloaded while the fuzzer runs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "emulator/core/receiver.h"
#include "receiver/tap.h"

namespace {

namespace fs = std::filesystem;

using Usable = int32_t(const uint8_t*, uint32_t);
using Date = uint32_t();

class Game {
 public:
  Game() : root_(fs::temp_directory_path() / ("plimbo-fuzz-disk-" + std::to_string(getpid()))) {
    fs::create_directories(root_ / "ProgramFiles" / "Settings");
    receiver_.settings().diskRoot = root_;
    if (emu::Status loaded = receiver_.load(PLIMBO_PLUGIN_PATH); !loaded) {
      std::fprintf(stderr, "cannot load the game: %s\n", loaded.error().c_str());
      std::abort();
    }
    usable_ = reinterpret_cast<Usable*>(receiver_.symbol("FirmwareDatUsable"));
    date_ = reinterpret_cast<Date*>(receiver_.symbol("FirmwareDatMJD"));
    if (!usable_ || !date_) std::abort();
  }
  ~Game() {
    std::error_code error;
    fs::remove_all(root_, error);
  }

  void run(const uint8_t* data, size_t size) {
    std::ofstream(root_ / "ProgramFiles" / "FirmwareTMS.dat", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    date_();
    auto* block = static_cast<uint8_t*>(TAP_MemAlloc(uint32_t(size)));
    if (!block) return;
    if (size) std::memcpy(block, data, size);
    usable_(block, uint32_t(size));
    TAP_MemFree(block);
  }

 private:
  fs::path root_;
  emu::Receiver receiver_;
  Usable* usable_ = nullptr;
  Date* date_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Game game;
  game.run(data, size);
  return 0;
}
