// The parent's reader of its child: a child that writes any bytes onto its socket and any
// words into the shared page (the replay plug-in does, past the receiver) is heard, killed
// or reported, and every call on the supervised receiver returns; the parent never
// crashes, and never waits longer than its limits.
#include <stdlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "emulator/supervisor/supervised_receiver.h"
#include "receiver/tap.h"

namespace {

namespace fs = std::filesystem;

// Drops whatever the child says: the harness looks for a crash of the parent, not a word.
struct Quiet : emu::EventSink {
  void onEvent(emu::Event) override {}
};

struct Harness {
  fs::path disk;
  Quiet quiet;
  std::unique_ptr<emu::SupervisedReceiver> receiver;

  Harness() {
    std::string pattern = (fs::temp_directory_path() / "child-reader-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    disk = pattern;
    fs::create_directories(disk / "ProgramFiles");
    emu::SupervisorOptions options;
    options.settings.diskRoot = disk;
    options.settings.virtualClock = true;
    options.hangLimit = std::chrono::milliseconds(200);
    options.sandbox.mode = emu::supervision::SandboxOptions::Mode::Off;  // the page lies in /proc/self/maps
    receiver = std::make_unique<emu::SupervisedReceiver>(options);
    receiver->setSink(&quiet);
  }
  ~Harness() {
    receiver.reset();
    std::error_code ignored;
    fs::remove_all(disk, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness harness;
  std::ofstream(harness.disk / "ProgramFiles" / "fuzz.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  emu::SupervisedReceiver& receiver = *harness.receiver;
  if (receiver.start(fs::path(REPLAY_PLUGIN))) {
    receiver.run(2);
    receiver.key(RKEY_Ok);
    (void)receiver.frame();
  }
  receiver.stop();
  return 0;
}
