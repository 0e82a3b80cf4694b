// The supervised receiver as a front end drives it: the plug-in in a child process, its
// events heard in the parent, its crashes and hangs survived, and a fresh start after.
#include "emulator/supervisor/supervised_receiver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "emulator/supervisor/shared_page.h"
#include "emulator/supervisor/wire.h"
#include "receiver/tap.h"
#include "tests/plugins/shared_page_finder.h"

namespace plimbo::test {
namespace {

namespace fs = std::filesystem;
using emu::Crash;
using emu::SupervisedReceiver;
using emu::SupervisorOptions;

fs::path plugin(const char* name) { return fs::path(TEST_PLUGIN_DIR) / (std::string(name) + ".tap"); }

// The rogue plug-in's keys.
constexpr uint32_t kCrash = RKEY_1, kHang = RKEY_2, kSleep = RKEY_3, kFlood = RKEY_0 + 6, kForgeCrash = RKEY_0 + 7,
                   kAlarm = RKEY_0 + 8, kInlinedCrash = RKEY_0;
static_assert(emu::wire::kKind<emu::event::Crashed, emu::wire::Reply> == 9, "the kind the rogue plug-in forges");
static_assert(kTestSharedPageBytes == emu::supervision::kSharedPageBytes, "the page the hostile plug-ins look for");
constexpr uint32_t kProbeCallEverything = RKEY_2;

// Everything heard, one short line each, in order.
struct Heard : emu::EventSink {
  std::vector<std::string> lines;
  std::vector<uint64_t> frameSyncs;
  emu::Image lastFrame;
  std::vector<Crash> crashes;
  void onEvent(emu::Event event) override {
    namespace ev = emu::event;
    if (auto* started = std::get_if<ev::Started>(&event.body)) lines.push_back("started " + std::to_string(started->result));
    if (std::holds_alternative<ev::Sync>(event.body)) lines.push_back("sync");
    if (auto* print = std::get_if<ev::Print>(&event.body)) lines.push_back("print " + print->text);
    if (auto* key = std::get_if<ev::Key>(&event.body)) {
      lines.push_back("key " + std::to_string(uint32_t(key->code)) + " " + std::to_string(uint32_t(key->result)));
    }
    if (std::holds_alternative<ev::Exited>(event.body)) lines.push_back("exited");
    if (auto* frame = std::get_if<ev::Frame>(&event.body)) {
      frameSyncs.push_back(frame->sync);
      lastFrame = std::move(frame->image);
    }
    if (auto* crash = std::get_if<ev::Crashed>(&event.body)) {
      EXPECT_EQ(event.tick, crash->tick) << "a crash is heard at the tick it happened";
      crashes.push_back(*crash);
    }
  }
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

class Supervised : public ::testing::Test {
 protected:
  // A disk of the test's own, and a temporary folder that must stay empty: nothing a
  // child makes there (a copy of the plug-in) may outlive it.
  void SetUp() override {
    const char* before = getenv("TMPDIR");
    // Copied at once, because the setenv below may make the pointer from getenv invalid.
    if (before) savedTmp_ = before;
    // The temporary folder is looked up before TMPDIR is changed, so root_ is made in the usual
    // place.
    std::string pattern = (fs::temp_directory_path() / "supervisor-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    tmp_ = root_ / "tmp";
    fs::create_directories(tmp_);
    fs::create_directories(root_ / "disk");
    // Set for the whole test process, so the supervisor and the child it starts both use the
    // folder that tmpIsEmpty() looks at. TearDown has to put the old value back for the tests that
    // follow.
    setenv("TMPDIR", tmp_.c_str(), 1);
    options_.settings.virtualClock = true;
    options_.settings.diskRoot = root_ / "disk";
  }
  void TearDown() override {
    if (savedTmp_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", savedTmp_.c_str(), 1);
    }
    fs::remove_all(root_);
  }
  bool tmpIsEmpty() const { return fs::is_empty(tmp_); }

  // A test changes these before it builds its receiver, which gets them in its constructor.
  SupervisorOptions options_;
  // A member of the fixture, so it outlives the receiver in the test body that reports to it.
  Heard heard_;

 private:
  fs::path root_, tmp_;
  std::string savedTmp_;
};

TEST_F(Supervised, DrivesThePlugInAndHearsItsEvents) {
  {
    SupervisedReceiver receiver(options_);
    receiver.setSink(&heard_);
    auto started = receiver.start(plugin("probe_plugin"));
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(*started, 1);
    ASSERT_TRUE(receiver.identity());
    EXPECT_EQ(receiver.identity()->programName, "Probe 1.0");
    EXPECT_TRUE(receiver.running());

    EXPECT_EQ(receiver.run(5), 5u);
    EXPECT_EQ(receiver.now(), 5u);
    receiver.advance(10);
    EXPECT_EQ(receiver.key(RKEY_Ok), uint32_t(RKEY_Ok)) << "a key the probe does not take comes back";
    EXPECT_EQ(receiver.now(), 15u);
    EXPECT_NE(receiver.frame().at(100, 100), 0xFF0000FFu) << "nothing synced yet: the live picture";

    receiver.key(kProbeCallEverything);  // syncs its blue region, then deletes it
    EXPECT_EQ(receiver.frame().at(100, 100), 0xFF0000FFu) << "the screen as the sync left it";
    EXPECT_TRUE(heard_.has("print -7-x\n"));
    EXPECT_TRUE(heard_.has("sync"));
    EXPECT_EQ(receiver.svcType(), 0);
    EXPECT_EQ(receiver.svcNum(), 1);

    receiver.key(RKEY_Exit);
    EXPECT_FALSE(receiver.running());
    const uint32_t ended = receiver.now();
    EXPECT_EQ(receiver.run(3), 3u) << "the receiver's clock runs on without the plug-in";
    EXPECT_EQ(receiver.now(), ended + 3);
    EXPECT_NE(receiver.frame().at(100, 100), 0xFF0000FFu) << "the live picture";
    EXPECT_FALSE(receiver.crash());
  }
  ASSERT_GE(heard_.lines.size(), 2u);
  EXPECT_EQ(heard_.lines.front(), "started 1");
  // The exit key, then the end it caused, the last thing heard.
  EXPECT_EQ(heard_.lines[heard_.lines.size() - 2], "key " + std::to_string(RKEY_Exit) + " 0");
  EXPECT_EQ(heard_.lines.back(), "exited");
  EXPECT_TRUE(heard_.crashes.empty());
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(Supervised, SurvivesACrashAndStartsAgain) {
  SupervisedReceiver receiver(options_);
  receiver.setSink(&heard_);
  ASSERT_TRUE(receiver.start(plugin("rogue_plugin")));
  receiver.run(4);
  EXPECT_EQ(receiver.key(kCrash), kCrash) << "no handler answered";
  EXPECT_FALSE(receiver.running());
  ASSERT_EQ(heard_.crashes.size(), 1u);
  EXPECT_EQ(heard_.crashes[0].cause, Crash::Cause::Signal);
  EXPECT_EQ(heard_.crashes[0].tick, 4u);
  ASSERT_TRUE(receiver.crash());
  EXPECT_EQ(receiver.crash()->line, heard_.crashes[0].line);
  EXPECT_EQ(receiver.run(2), 0u);
  EXPECT_EQ(receiver.frame().at(0, 0), 0xFF000000u) << "no child: a black screen";

  ASSERT_TRUE(receiver.start(plugin("rogue_plugin")));
  EXPECT_TRUE(receiver.running());
  EXPECT_FALSE(receiver.crash());
  EXPECT_EQ(receiver.now(), 0u) << "a fresh receiver";
  EXPECT_EQ(receiver.run(2), 2u);
  EXPECT_EQ(heard_.crashes.size(), 1u);
}

// The line of the rogue plug-in's source that holds `text` first.
uint32_t rogueLine(std::string_view text) {
  std::ifstream source(fs::path(TEST_SOURCE_DIR) / "tests/plugins/rogue.cpp");
  std::string line;
  for (uint32_t number = 1; std::getline(source, line); ++number) {
    if (line.find(text) != std::string::npos) return number;
  }
  return 0;
}

TEST_F(Supervised, ACrashNamesThePlaceInThePlugInFile) {
  struct Case {
    fs::path file;
    bool lines;  // the file, or the debug file beside it, has line information
  };
  std::vector<Case> cases = {
      {fs::path(TEST_PLUGIN_DIR) / "rogue_plugin.tap", true},
      {fs::path(TEST_PLUGIN_DIR) / "stripped/rogue_plugin.tap", true},  // rogue_plugin.debug.tap beside it
      {fs::path(TEST_PLUGIN_DIR) / "bare/rogue_plugin.tap", false},     // its symbol table only
  };
#ifdef TEST_RECEIVER_PLUGIN_DIR
  // The receiver build's file, which the PC build runs under qemu-user, once it is built.
  const fs::path receiverFile = fs::path(TEST_RECEIVER_PLUGIN_DIR) / "stripped/rogue_plugin.tap";
  if (fs::exists(receiverFile)) cases.push_back({receiverFile, true});
#endif
  [[maybe_unused]] const uint32_t faultLine = rogueLine("*rogue_nowhere = 1;"), callLine = rogueLine("      crash();");
  ASSERT_NE(faultLine, 0u);
  SupervisedReceiver receiver(options_);
  receiver.setSink(&heard_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    ASSERT_TRUE(receiver.start(c.file));
    receiver.key(kCrash);
    ASSERT_TRUE(receiver.crash());
    const Crash& crash = *receiver.crash();
    EXPECT_EQ(crash.signal, SIGSEGV);
    EXPECT_EQ(crash.address, 0u) << "a write through a null pointer";
    EXPECT_EQ(crash.plugin, "rogue_plugin.tap");
    ASSERT_GE(crash.backtrace.size(), 2u) << crash.line;
    const uintmax_t size = fs::file_size(c.file);
    for (const emu::CodePlace& place : crash.backtrace) EXPECT_LT(place.offset, size) << "an offset in the file";
    EXPECT_NE(crash.line.find("at address 0x0, pc rogue_plugin.tap+0x"), std::string::npos) << crash.line;
#if PLIMBO_HAVE_LIBDW
    EXPECT_EQ(crash.backtrace[0].function, "crash");
    EXPECT_EQ(crash.backtrace[1].function, "handler");
    if (c.lines) {
      EXPECT_EQ(fs::path(crash.backtrace[0].file).filename(), "rogue.cpp");
      EXPECT_EQ(crash.backtrace[0].line, faultLine);
      EXPECT_EQ(crash.backtrace[1].line, callLine) << "a caller's frame names its call";
      EXPECT_NE(crash.line.find(" in crash (rogue.cpp:" + std::to_string(faultLine) + "); called from "), std::string::npos)
          << crash.line;
    } else {
      EXPECT_EQ(crash.backtrace[0].file, "");
      EXPECT_NE(crash.line.find(" in crash; called from "), std::string::npos) << crash.line;
    }
#endif
  }
}

#if PLIMBO_HAVE_LIBDW
// Code inlined into another function is a place of its own, and the function around it is
// named at the line of the inlined call: the same offset, two lines.
TEST_F(Supervised, ACrashInInlinedCodeNamesTheInlinedFunctionAndItsCall) {
  SupervisedReceiver receiver(options_);
  receiver.setSink(&heard_);
  ASSERT_TRUE(receiver.start(plugin("rogue_plugin")));
  receiver.key(kInlinedCrash);
  ASSERT_TRUE(receiver.crash());
  const Crash& crash = *receiver.crash();
  ASSERT_GE(crash.backtrace.size(), 2u) << crash.line;
  EXPECT_EQ(crash.backtrace[0].function, "crashInlined");
  EXPECT_TRUE(crash.backtrace[0].inlined);
  EXPECT_EQ(crash.backtrace[0].line, rogueLine("*rogue_nowhere = 2;"));
  EXPECT_EQ(crash.backtrace[1].function, "handler");
  EXPECT_FALSE(crash.backtrace[1].inlined);
  EXPECT_EQ(crash.backtrace[1].offset, crash.backtrace[0].offset);
  EXPECT_EQ(crash.backtrace[1].line, rogueLine("      crashInlined();"));
  EXPECT_NE(crash.line.find(" in crashInlined (rogue.cpp:"), std::string::npos) << crash.line;
  EXPECT_NE(crash.line.find("; inlined in rogue_plugin.tap+0x"), std::string::npos) << crash.line;
}
#endif

TEST_F(Supervised, ADeathBetweenEntryPointsIsStampedWithItsOwnTick) {
  // The alarm strikes a second later on the real clock, while the child waits for its next
  // tick: no message since the key's answer at tick 0 says when.
  options_.settings.virtualClock = false;
  options_.hangLimit = std::chrono::milliseconds(0);
  SupervisedReceiver receiver(options_);
  receiver.setSink(&heard_);
  ASSERT_TRUE(receiver.start(plugin("rogue_plugin")));
  receiver.key(kAlarm);
  EXPECT_LT(receiver.run(6000), 6000u);
  ASSERT_EQ(heard_.crashes.size(), 1u);
  EXPECT_EQ(heard_.crashes[0].signal, SIGALRM);
  EXPECT_GE(heard_.crashes[0].tick, 50u) << heard_.crashes[0].line;
  EXPECT_NE(heard_.crashes[0].line.find("at tick " + std::to_string(heard_.crashes[0].tick)), std::string::npos);
}

// Only the parent knows of crashes: a child that claims one has broken the link.
TEST_F(Supervised, AChildThatClaimsACrashIsBroken) {
  SupervisedReceiver receiver(options_);
  receiver.setSink(&heard_);
  ASSERT_TRUE(receiver.start(plugin("rogue_plugin")));
  receiver.key(kForgeCrash);
  ASSERT_EQ(heard_.crashes.size(), 1u);
  EXPECT_EQ(heard_.crashes[0].cause, Crash::Cause::Broken);
  EXPECT_FALSE(receiver.running());
  ASSERT_TRUE(receiver.start(plugin("rogue_plugin"))) << "a fresh child after a broken one";
}

TEST_F(Supervised, RefusalsAndLoaderCrashesLeaveNoCopyBehind) {
  SupervisedReceiver receiver(options_);
  receiver.setSink(&heard_);
  auto refused = receiver.start(plugin("wrong_magic_plugin"));
  EXPECT_FALSE(refused);
  EXPECT_TRUE(heard_.crashes.empty()) << "a refusal is no crash";
  EXPECT_TRUE(tmpIsEmpty());

  auto crashed = receiver.start(plugin("crash_on_load_plugin"));
  ASSERT_FALSE(crashed);
  ASSERT_EQ(heard_.crashes.size(), 1u);
  EXPECT_EQ(heard_.crashes[0].where, "the system loader");
  EXPECT_EQ(crashed.error(), heard_.crashes[0].line);
  EXPECT_TRUE(tmpIsEmpty()) << "the private copy the loader crashed on is gone";
}

TEST_F(Supervised, AHangPastTheLimitEndsTheChild) {
  options_.hangLimit = std::chrono::milliseconds(200);
  SupervisedReceiver receiver(options_);
  receiver.setSink(&heard_);
  ASSERT_TRUE(receiver.start(plugin("rogue_plugin")));
  const auto before = std::chrono::steady_clock::now();
  receiver.key(kHang);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
  ASSERT_EQ(heard_.crashes.size(), 1u);
  EXPECT_EQ(heard_.crashes[0].cause, Crash::Cause::Hang);
  EXPECT_EQ(heard_.crashes[0].where, "TAP_EventHandler (key 0x10002)");
}

TEST_F(Supervised, TimeTheChildWaitsForASlowFrontEndIsNoHang) {
  // A front end that is slow to hear (a terminal that blocks, a busy web server) keeps a
  // chatty plug-in waiting on its messages, far past the limit; the plug-in did not hang.
  struct SlowHearer : Heard {
    int prints = 0;
    void onEvent(emu::Event event) override {
      if (!std::holds_alternative<emu::event::Print>(event.body)) return Heard::onEvent(std::move(event));
      if (++prints % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  } slow;
  options_.hangLimit = std::chrono::milliseconds(200);
  SupervisedReceiver receiver(options_);
  receiver.setSink(&slow);
  ASSERT_TRUE(receiver.start(plugin("rogue_plugin")));
  receiver.key(kFlood);
  EXPECT_EQ(slow.prints, 1000);
  EXPECT_TRUE(slow.crashes.empty()) << slow.crashes.front().line;
  EXPECT_TRUE(receiver.running());
}

TEST_F(Supervised, InterruptFromAnotherThreadEndsALongRunOrASleep) {
  options_.hangLimit = std::chrono::milliseconds(0);
  options_.settings.virtualClock = false;  // a sleep that really waits
  SupervisedReceiver receiver(options_);
  receiver.setSink(&heard_);
  ASSERT_TRUE(receiver.start(plugin("rogue_plugin")));
  auto interruptSoon = [&receiver] {
    return std::thread([&receiver] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      receiver.interrupt();
    });
  };

  std::thread interrupter = interruptSoon();
  const uint32_t ran = receiver.run(UINT32_MAX);
  interrupter.join();
  EXPECT_LT(ran, UINT32_MAX);
  EXPECT_TRUE(receiver.running()) << "an interrupted run leaves the plug-in running";

  interrupter = interruptSoon();
  receiver.key(kSleep);
  interrupter.join();
  EXPECT_TRUE(heard_.has("print asleep\n"));
  EXPECT_FALSE(receiver.running()) << "a plug-in asleep in its handler is stopped";
  EXPECT_TRUE(heard_.crashes.empty()) << "a stop that was asked for is no crash";
}

TEST_F(Supervised, StreamsFramesWithTheLastSyncOfEveryCall) {
  options_.streamFrames = true;
  SupervisedReceiver receiver(options_);
  receiver.setSink(&heard_);
  ASSERT_TRUE(receiver.start(plugin("probe_plugin")));
  EXPECT_TRUE(heard_.frameSyncs.empty()) << "the probe has not synced yet";
  receiver.key(kProbeCallEverything);  // draws, syncs, deletes its region
  ASSERT_FALSE(heard_.frameSyncs.empty());
  EXPECT_EQ(heard_.frameSyncs.back(), 1u);
  EXPECT_EQ(heard_.lastFrame.at(100, 100), 0xFF0000FFu);
  EXPECT_EQ(receiver.frame(), heard_.lastFrame) << "the frame of the last sync, whole";
}

// Keys posted without waiting reach the plug-in in order and are heard with the answer of
// the next call; one that crashes the plug-in is heard there too, and settle() hears what
// no call followed. A key posted after the plug-in ended is one that no plug-in takes.
TEST_F(Supervised, PostedKeysAreHeardWithTheNextCall) {
  SupervisedReceiver receiver(options_);
  receiver.setSink(&heard_);
  ASSERT_TRUE(receiver.start(plugin("rogue_plugin")));
  heard_.lines.clear();
  receiver.postKey(RKEY_Ok);
  receiver.postKey(RKEY_Up);
  EXPECT_EQ(receiver.run(2), 2u);
  const auto key = [](uint32_t code) { return "key " + std::to_string(code) + " " + std::to_string(code); };
  EXPECT_EQ(heard_.lines, (std::vector<std::string>{key(RKEY_Ok), key(RKEY_Up)}));
  EXPECT_EQ(receiver.now(), 2u);

  receiver.postKey(kCrash);
  EXPECT_EQ(receiver.run(2), 0u);
  ASSERT_EQ(heard_.crashes.size(), 1u);
  EXPECT_EQ(heard_.crashes[0].cause, Crash::Cause::Signal);
  EXPECT_FALSE(receiver.running());

  ASSERT_TRUE(receiver.start(plugin("rogue_plugin")));
  heard_.lines.clear();
  receiver.postKey(RKEY_Exit);
  receiver.postRun(3);
  receiver.postKey(RKEY_Ok);  // finds the plug-in ended
  receiver.settle();
  EXPECT_EQ(heard_.lines, (std::vector<std::string>{"key " + std::to_string(RKEY_Exit) + " 0", "exited", key(RKEY_Ok)}));
  EXPECT_FALSE(receiver.running());
  EXPECT_EQ(heard_.crashes.size(), 1u);
}

// A plug-in that means harm kills the zygote (possible without the sandbox): that is
// reported as what it was, and the next start makes a new zygote.
TEST_F(Supervised, AKilledZygoteIsReportedAsSuchAndTheNextStartMakesANewOne) {
  struct Logs : Heard {
    std::vector<std::string> logs;
    void onEvent(emu::Event event) override {
      if (auto* log = std::get_if<emu::event::Log>(&event.body)) logs.push_back(log->text);
      Heard::onEvent(std::move(event));
    }
  } heard;
  options_.sandbox.mode = emu::supervision::SandboxOptions::Mode::Off;  // so that its kill lands
  options_.settings.systemId = 40;                                     // kill(getppid(), SIGKILL)
  SupervisedReceiver receiver(options_);
  receiver.setSink(&heard);
  receiver.start(plugin("hostile_plugin"));  // the child may answer before it goes with the zygote
  receiver.run(1);
  for (const Crash& crash : heard.crashes) {
    EXPECT_NE(crash.line.find("zygote process was killed by SIGKILL"), std::string::npos) << crash.line;
  }
  auto again = receiver.start(plugin("probe_plugin"));
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(receiver.running());
  ASSERT_FALSE(heard.logs.empty());
  EXPECT_EQ(heard.logs.back(), "the receiver's zygote process was killed by SIGKILL; a new one is made");
}

}  // namespace
}  // namespace plimbo::test
