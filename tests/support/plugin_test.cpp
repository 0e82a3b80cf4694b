/*
 * Gives each test a receiver with its own disk folder and a sink that sorts what the receiver
 * reports into lists the test can check. The constructor prepares the folder and the settings
 * before a plug-in is loaded; load() brings one in, and start() goes on to its main routine. After
 * that, a test drives the receiver through key(), idle() and run(), then reads `heard`, the call
 * log or the composed pixels. Setup errors are recorded as test failures instead of being thrown.
 */
#include "tests/support/plugin_test.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

namespace plimbo::test {

namespace fs = std::filesystem;

void RecordingSink::onEvent(emu::Event event) {
  namespace ev = emu::event;
  // The event arrives by value, so its strings can be moved out. Each kind of record compiles only
  // the branch of its own type, and a kind without a branch still leaves its name in `order`.
  std::visit(
      [this](auto& record) {
        using Record = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<Record, ev::Started>) started.push_back(record.result);
        if constexpr (std::is_same_v<Record, ev::Sync>) ++frames;
        if constexpr (std::is_same_v<Record, ev::Sound>) {
          // Copied first, because the next line moves the whole record away.
          sounds.push_back(record.file);
          soundEvents.push_back(std::move(record));
        }
        if constexpr (std::is_same_v<Record, ev::Print>) prints.push_back(std::move(record.text));
        if constexpr (std::is_same_v<Record, ev::Terminal>) terminals.push_back(std::to_string(record.pts) + ":" + record.text);
        if constexpr (std::is_same_v<Record, ev::Exited>) {
          ++exits;
          lastEnd = record;
        }
        if constexpr (std::is_same_v<Record, ev::Key>) keys.push_back({uint32_t(record.code), uint32_t(record.result)});
        if constexpr (std::is_same_v<Record, ev::Log>) logs.push_back(std::move(record.text));
        if constexpr (std::is_same_v<Record, ev::Fault>) faults.push_back(std::move(record.what));
        if constexpr (std::is_same_v<Record, ev::Call>) traced.push_back(std::move(record.text));
        order.emplace_back(Record::kName);
      },
      event.body);
}

namespace {
// The process id separates test programs running at once, the counter separates fixtures within
// one. A folder left by an earlier process with the same id is emptied first.
fs::path freshFolder() {
  static std::atomic<unsigned> count{0};
  fs::path folder = fs::temp_directory_path() /
                    ("plimbo-disk-" + std::to_string(getpid()) + "-" + std::to_string(count++));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}
}  // namespace

PluginTest::PluginTest() : disk_(freshFolder()), receiver_(std::make_unique<emu::Receiver>()) {
  receiver_->settings().diskRoot = disk_;
  receiver_->settings().virtualClock = true;
  receiver_->setSink(&heard);
}

PluginTest::~PluginTest() {
  // The receiver goes first, while the sink, the call log and the disk folder still exist. The
  // error code keeps a failed removal from throwing out of the destructor.
  receiver_.reset();
  std::error_code error;
  fs::remove_all(disk_, error);
}

emu::Settings& PluginTest::settings() { return receiver_->settings(); }
const emu::Settings& PluginTest::settings() const { return receiver_->settings(); }
const fs::path& PluginTest::disk() const { return disk_; }
emu::Receiver& PluginTest::receiver() { return *receiver_; }

void PluginTest::installDefaultDisk() {
  fs::path source = PLIMBO_DEFAULT_DISK;
  std::error_code error;
  fs::copy(source, disk_, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  if (error) ADD_FAILURE() << "cannot copy the default disk " << source << ": " << error.message();
}

void PluginTest::writeDiskFile(std::string_view path, std::string_view bytes) {
  // A leading slash is dropped, since appending an absolute path would replace the disk root:
  // "/a/b.txt" lands in disk()/a/b.txt.
  const fs::path file = disk_ / fs::path(path).relative_path();
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Flushing brings out errors that buffered writing would otherwise hide until the stream closes.
  if (!out.flush()) ADD_FAILURE() << "cannot write " << file;
}

std::string PluginTest::firmwareFile() const {
  // The model is read at the time of the call, so a test that changes systemId must do so first.
  return firmwareFile({2012, 4, 24, {{static_cast<uint16_t>(settings().systemId), 1}}});
}

void PluginTest::installFirmwareFile(std::string_view folder) {
  writeDiskFile((fs::path(folder) / "FirmwareTMS.dat").string(), firmwareFile());
}

fs::path plimboPluginPath() { return PLIMBO_PLUGIN_PATH; }

fs::path PluginTest::pluginPath() { return plimboPluginPath(); }

void PluginTest::load(const fs::path& plugin) {
  if (plugin.empty()) {
    ADD_FAILURE() << "this build has no Plimbo.tap";
    return;
  }
  if (emu::Status loaded = receiver_->load(plugin); !loaded) ADD_FAILURE() << loaded.error();
}

int32_t PluginTest::start(const fs::path& plugin) {
  load(plugin);
  // A plug-in that exited while loading counts as 0; one that never loaded gives -1, its failure
  // already recorded by load().
  if (!receiver_->running()) return exited() ? 0 : -1;
  emu::Expected<int32_t> result = receiver_->runMain();
  if (!result) {
    ADD_FAILURE() << result.error();
    return -1;
  }
  return *result;
}

uint32_t PluginTest::idle() { return receiver_->idle(); }
uint32_t PluginTest::key(uint32_t code) { return receiver_->key(code); }
void PluginTest::advance(uint32_t ticks) { receiver_->advance(ticks); }

void PluginTest::run(uint32_t ticks) {
  for (uint32_t i = 0; i < ticks; ++i) receiver_->tick();
}

uint32_t PluginTest::now() const { return receiver_->now(); }
bool PluginTest::exited() const { return receiver_->exited(); }

std::vector<std::string> PluginTest::calls(std::string_view prefix) const {
  return log_.startingWith(prefix);
}

void PluginTest::clearLog() { log_.clear(); }

uint32_t PluginTest::pixel(int x, int y) const { return receiver_->composedPixel(x, y); }

emu::Image PluginTest::screen() const { return receiver_->composeScreen(); }

}  // namespace plimbo::test
