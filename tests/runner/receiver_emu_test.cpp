// Whole-program runs of the built receiver-emu, as a user or a script runner starts it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>
#if PLIMBO_HAVE_VIDEO
#include <webp/demux.h>
#endif

#include "tests/runner/child_process.h"

namespace plimbo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How to start receiver-emu here (in a cross build, behind the emulator that runs it).
std::vector<std::string> receiverEmu(std::vector<std::string> args) {
  // RECEIVER_EMU_COMMAND may hold more than one word, such as an emulator and its program, so
  // commandLine builds the argument list from it and the arguments of the run.
  return commandLine(RECEIVER_EMU_COMMAND, std::move(args));
}

// Every file and folder below `root` with its contents.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // Folders get a marker in place of contents, so that an empty folder that appears or vanishes
    // also changes the snapshot. The relative name lets two snapshots be compared with a plain ==.
    entries[name] = entry.is_directory() ? "<folder>" : readFile(entry.path());
  }
  return entries;
}

std::vector<json> eventLines(const std::string& out) {
  std::vector<json> events;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // With exceptions turned off, a bad line gives a discarded value and becomes a test failure
    // instead of ending the test. contains() is false on such a value, so the checks below never
    // index into it, and it is left out of the result.
    json event = json::parse(line, nullptr, false);
    EXPECT_FALSE(event.is_discarded()) << "not JSON: " << line;
    EXPECT_TRUE(event.contains("tick") && event["tick"].is_number_unsigned()) << line;
    EXPECT_TRUE(event.contains("event") && event["event"].is_string()) << line;
    if (!event.is_discarded()) events.push_back(std::move(event));
  }
  return events;
}

// Gives the first event of that name or null. The pointer leads into the caller's vector, so the
// vector must outlive it and must not grow meanwhile.
const json* findEvent(const std::vector<json>& events, std::string_view name) {
  for (const json& event : events) {
    if (event["event"] == name) return &event;
  }
  return nullptr;
}

// Width and height from a PNG file's header chunk.
std::pair<uint32_t, uint32_t> pngSize(const fs::path& file) {
  const std::string bytes = readFile(file);
  // A PNG starts with an 8-byte signature, then the chunk's 4-byte length and its 4-byte type at
  // offset 12. Width and height follow at 16 and 20, so 24 bytes are the least needed. Anything
  // else gives {0, 0}, which matches no expected size.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  auto word = [&](size_t at) {
    uint32_t value = 0;
    // The number is big-endian, and each byte moves the earlier ones up: 00 00 02 D0 becomes 0x2D0
    // = 720. Without the cast to uint8_t a byte such as D0 could be negative and spoil the upper
    // bits.
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

// Gives each test a new scratch folder, which is also the working folder of the programs it
// starts. Files made with write() go there, run() starts the program and collects its status and
// output, and TearDown removes the lot.
class ReceiverEmuRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "receiver-emu-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    // The folder must exist before the first run and stay empty apart from what a run puts there,
    // since run() takes anything left in it as a failure.
    fs::create_directory(childTemp());
  }
  void TearDown() override { fs::remove_all(scratch_); }

  const fs::path& scratch() const { return scratch_; }
  // The child's temporary folder: where its scratch copy of the disk goes.
  fs::path childTemp() const { return scratch_ / "tmp"; }

  // Binary mode keeps the bytes as given, which the tests with cut-off plug-ins and made-up
  // headers need. The stream is a temporary, closed at the end of its statement, so the file is
  // complete when the path is returned.
  fs::path write(const std::string& name, const std::string& text) const {
    std::ofstream(scratch_ / name, std::ios::binary) << text;
    return scratch_ / name;
  }

  // Starts the program with the given arguments, waits for it and returns its status and output.
  // The checks in here hold for each run of each test, including the runs that crash or are
  // stopped by a signal.
  Finished run(std::vector<std::string> args, ChildOptions options = {}) const {
    // These runs check what the runner does, not its watchdog (whose tests set their own
    // limit): a loaded machine may slow one event of a sanitized or emulated build past the
    // default limit.
    if (!args.empty() && args[0] == "run" && std::find(args.begin(), args.end(), "--hang-limit") == args.end()) {
      args.insert(args.end(), {"--hang-limit", "60"});
    }
    // TMPDIR steers the child's temporary files into this test's own folder, so the check below
    // cannot be upset by other programs using the system's temporary folder.
    options.environment.emplace_back("TMPDIR", childTemp().string());
    // Relative names in scripts and options, such as shots/board.png or run.webp, are resolved
    // here, where the tests look for them.
    options.workingDirectory = scratch_;
    Finished finished = runChild(receiverEmu(std::move(args)), scratch_, options);
    EXPECT_TRUE(fs::is_empty(childTemp())) << "the run left its scratch disk behind";
    // What this system cannot confine (the cross build under qemu-user, the sanitizers'
    // build) is said once, first; the containment tests look at it.
    if (finished.err.starts_with("receiver-emu: sandbox: ")) finished.err.erase(0, finished.err.find('\n') + 1);
    return finished;
  }

 private:
  fs::path scratch_;
};

// A refusal is status 2, no event output at all, and one line on the error output that names the
// thing at fault.
TEST_F(ReceiverEmuRun, RefusesBadInputWithOneClearLine) {
  const std::string plugin = RUNNER_PLUGIN;
  const std::string pluginBytes = readFile(plugin);
  ASSERT_GT(pluginBytes.size(), 200u);
  const std::string text = write("notes.tap", "this is not a plug-in\n").string();
  // The first 200 bytes are those of a real plug-in, so the file starts correctly and fails for
  // being cut short, unlike the text file above. The size check before this makes sure that
  // something is really cut off.
  const std::string truncated = write("truncated.tap", pluginBytes.substr(0, 200)).string();
  // The empty line counts: "key purple" is the third line of the file, and the expected mention is
  // bad.script:3:.
  const std::string badScript = write("bad.script", "wait 5\n\nkey purple\nquit\n").string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* mentions;
  };
  const Case cases[] = {
      {"text file", {"run", text}, "notes.tap"},
      {"truncated plug-in", {"run", truncated}, "truncated.tap"},
      {"missing plug-in", {"run", (scratch() / "none.tap").string()}, "none.tap"},
      {"folder as plug-in", {"run", scratch().string()}, "is not a file"},
      {"bad option", {"run", plugin, "--remote", "3"}, "--remote"},
      {"bad script line", {"run", plugin, "--script", badScript}, "bad.script:3:"},
      {"missing script", {"run", plugin, "--script", "nowhere.script"}, "nowhere.script"},
      {"folder as script", {"run", plugin, "--script", scratch().string()}, "is not a file"},
      {"missing disk", {"run", plugin, "--disk", (scratch() / "nodisk").string()}, "nodisk"},
      {"file as disk", {"run", plugin, "--disk", text}, "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Finished finished = run(c.args);
    EXPECT_EQ(finished.exitCode, 2);
    EXPECT_EQ(finished.out, "");
    ASSERT_FALSE(finished.err.empty());
    // The first line end must be the last character, which proves in one comparison that there is
    // exactly one line and that it is finished.
    EXPECT_EQ(finished.err.find('\n'), finished.err.size() - 1) << finished.err;
    EXPECT_NE(finished.err.find(c.mentions), std::string::npos) << finished.err;
  }
}

TEST_F(ReceiverEmuRun, RefusalsWriteNoControlBytesToTheTerminal) {
  // The literal is split after \x9B because the digit 2 would otherwise be read as part of the
  // hexadecimal escape. The name holds ESC, BEL, CR and 0x9B, the one-byte form of ESC [.
  const std::string name = "title\x1B]0;owned\x07\x9B" "2J\r.tap";
  const std::string file = write(name.c_str(), "not a plug-in\n").string();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"run", file},
                                               std::vector<std::string>{"run", file, "--bad\x1B[31m"}}) {
    const Finished finished = run(args);
    EXPECT_EQ(finished.exitCode, 2);
    ASSERT_FALSE(finished.err.empty());
    // The final line end is a control byte too, and the only one allowed, so it is taken off
    // before the search.
    const std::string line = finished.err.substr(0, finished.err.size() - 1);
    EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; }))
        << line;
    // The test above covers values below 0x20 and 0x7F only, so 0x9B needs a check of its own.
    EXPECT_EQ(line.find("\x9B"), std::string::npos) << line;
    // The bytes must be shown as visible text, not silently dropped: ESC appears as a backslash
    // followed by x1B.
    EXPECT_NE(line.find("\\x1B"), std::string::npos) << line;
  }
}

TEST_F(ReceiverEmuRun, ScriptedRunReportsEventsSavesTheScreenAndKeepsTheDefaultDisk) {
  // The run below names no disk and so uses the default one. The snapshot taken before it proves
  // at the end that the run changed nothing there.
  const auto diskBefore = snapshot(RUNNER_DEFAULT_DISK);
  const fs::path script = write("board.script",
                                "# start a game and look at it\n"
                                "wait 3\n"
                                "key ok\n"
                                "wait 60\n"
                                "shot shots/board.png\n"
                                "quit\n"
                                "shot shots/never.png\n");
  const Finished finished = run({"run", RUNNER_PLUGIN, "--virtual-clock", "--script", script.string()});
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(finished.err, "");

  const std::vector<json> events = eventLines(finished.out);
  const json* started = findEvent(events, "started");
  ASSERT_NE(started, nullptr);
  EXPECT_EQ((*started)["result"], 1);
  // Ticks may repeat, since several events can fall in one tick, but they may not go down.
  // Indexing starts at 1 because each line is compared with the one before it.
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_GE(events[i]["tick"], events[i - 1]["tick"]) << "time runs backwards at line " << i + 1;
  }
  EXPECT_NE(findEvent(events, "sync"), nullptr);
  const json* key = findEvent(events, "key");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ((*key)["code"], "0x1001e");
  ASSERT_GE(events.size(), 2u);
  // The last two events are the shot and the script's end, so the shot is found from the back,
  // however many syncs and sounds came before.
  const json& shot = events[events.size() - 2];
  EXPECT_EQ(shot, json({{"tick", shot["tick"]}, {"event", "shot"}, {"file", "shots/board.png"}}));
  // The script waits 3 and then 60 ticks, so the shot comes at least 63 ticks after the start.
  EXPECT_GE(shot["tick"].get<uint32_t>() - (*started)["tick"].get<uint32_t>(), 63u);
  EXPECT_EQ(events.back(), json({{"tick", shot["tick"]}, {"event", "script-end"}, {"complete", true}, {"line", 6}}))
      << "a quit line is the script's end";

  EXPECT_EQ(pngSize(scratch() / "shots/board.png"), std::make_pair(720u, 576u));
  EXPECT_FALSE(fs::exists(scratch() / "shots/never.png"));
  EXPECT_EQ(snapshot(RUNNER_DEFAULT_DISK), diskBefore);
}

TEST_F(ReceiverEmuRun, ABrokenImageRecordGetsOneComplaintAndTheRunGoesOn) {
  // The key is sent twice because each press makes the plug-in draw the broken image once. The
  // shot at the end shows that the run still works afterwards.
  const fs::path script = write("broken.script", "wait 1\nkey 3\nwait 2\nkey 3\nshot after.png\n");
  const Finished finished = run({"run", RUNNER_PROBE_PLUGIN, "--virtual-clock", "--script", script.string()});
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  std::vector<std::string> complaints;
  for (const json& event : eventLines(finished.out)) {
    if (event["event"] == "log") complaints.push_back(event["text"]);
  }
  ASSERT_EQ(complaints.size(), 2u) << finished.out;  // one for each of the two draws
  // rfind with start position 0 can match only at the beginning, so this is a test for a prefix.
  // The reason that follows the colon is left open.
  EXPECT_EQ(complaints[0].rfind("TAP_Osd_PutGd(1,0,0,_probeBrokenGd,0): ", 0), 0u) << complaints[0];
  EXPECT_EQ(pngSize(scratch() / "after.png"), std::make_pair(720u, 576u));
}

TEST_F(ReceiverEmuRun, RecordedRunReplaysToTheSameScreen) {
  // Keys and raw codes, a key the game does not take, waits of several sizes.
  const fs::path script = write("played.script",
                                "wait 5\nkey up\nkey ok\nwait 120\nkey red\nkey 0x12345\n"
                                "wait 37\nkey blue\nwait 400\nshot first.png\n");
  const Finished played = run({"run", RUNNER_PLUGIN, "--virtual-clock", "--script", script.string(),
                               "--record", "recorded.script"});
  ASSERT_EQ(played.exitCode, 0) << played.err;
  const std::string recorded = readFile(scratch() / "recorded.script");
  // The recording must hold the keys and waits in one unbroken piece, with the same tick counts
  // and the raw code still as a number. The shot is not part of what is compared.
  EXPECT_NE(recorded.find("wait 5\nkey up\nkey ok\nwait 120\nkey red\nkey 0x12345\nwait 37\nkey blue\nwait 400\n"),
            std::string::npos)
      << recorded;

  // The shot is added after the recorded lines, so it is taken at the point where the first run
  // took its own. Equal files mean equal pictures, byte for byte.
  write("replay.script", recorded + "shot second.png\n");
  const Finished replayed =
      run({"run", RUNNER_PLUGIN, "--virtual-clock", "--script", (scratch() / "replay.script").string()});
  ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
  EXPECT_EQ(readFile(scratch() / "second.png"), readFile(scratch() / "first.png"));

  // The folder for the recording does not exist, so the file cannot be opened. Status 2 is the
  // same as for bad input.
  const Finished unwritable = run({"run", RUNNER_PLUGIN, "--virtual-clock", "--script", script.string(),
                                   "--record", (scratch() / "no/such/folder/r.script").string()});
  EXPECT_EQ(unwritable.exitCode, 2) << "refused before the run";
  EXPECT_NE(unwritable.err.find("cannot write the recording"), std::string::npos) << unwritable.err;
}

TEST_F(ReceiverEmuRun, ChangesReachANamedDiskButNeverTheDefaultOne) {
  // A disk without the settings folder, which the plug-in makes when it starts.
  const fs::path disk = scratch() / "disk";
  fs::copy(RUNNER_DEFAULT_DISK, disk, fs::copy_options::recursive);
  const fs::path settings = disk / "ProgramFiles/Settings/Plimbo";
  // The firmware file is moved one folder tree up before the settings folder is deleted, because
  // it would be lost with it. It stays on the disk, only in another place.
  if (fs::exists(settings / "FirmwareTMS.dat")) fs::rename(settings / "FirmwareTMS.dat", disk / "ProgramFiles/FirmwareTMS.dat");
  fs::remove_all(settings);
  const auto before = snapshot(disk);
  const fs::path script = write("short.script", "wait 2\n");

  ChildOptions asDefault;
  // The variable makes this copy the default disk for the run, so the test can watch what happens
  // to a default disk without touching the real one.
  asDefault.environment.emplace_back("PLIMBO_DISK", disk.string());
  EXPECT_EQ(run({"run", RUNNER_PLUGIN, "--virtual-clock", "--script", script.string()}, asDefault).exitCode, 0);
  EXPECT_EQ(snapshot(disk), before);

  // The same disk given by name is written to directly. That the folder now appears shows that the
  // plug-in does make it, so the unchanged snapshot above was not for want of a change.
  EXPECT_EQ(run({"run", RUNNER_PLUGIN, "--virtual-clock", "--script", script.string(), "--disk", disk.string()}).exitCode, 0);
  EXPECT_TRUE(fs::is_directory(settings));
}

// The script presses exit at tick 2, waits on while no plug-in runs, and then starts it again.
// Comparing the list of event names with their ticks checks both the order and the clock.
TEST_F(ReceiverEmuRun, AScriptGoesOnAfterThePlugInExitsAndStartsItAgain) {
  const fs::path script = write("leave.script",
                                "wait 2\nshot first.png\nkey red\nkey exit\nwait 10\nshot late.png\n"
                                "start\nwait 2\nshot again.png\n");
  const Finished finished =
      run({"run", RUNNER_PLUGIN, "--virtual-clock", "--remote", "2", "--script", script.string()});
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  const std::vector<json> events = eventLines(finished.out);
  const json* key = findEvent(events, "key");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ((*key)["code"], "0x10047") << "a type-2 remote sends its own code for red";
  std::vector<std::string> story;  // what happened, syncs and sounds aside
  for (const json& event : events) {
    const std::string name = event["event"];
    // How many syncs and sounds there are depends on the plug-in's drawing, so they are left out
    // and the rest can be compared exactly.
    if (name == "sync" || name == "sound") continue;
    story.push_back(name + "@" + std::to_string(event["tick"].get<uint32_t>()));
  }
  // The exit key's own line comes before the end it caused.
  const std::vector<std::string> expected = {"started@0", "shot@2", "key@2",  "key@2",    "exited@2",
                                             "shot@12",   "started@0", "shot@2", "script-end@2"};
  EXPECT_EQ(story, expected) << finished.out;
  const json* exited = findEvent(events, "exited");
  ASSERT_NE(exited, nullptr);
  // The size is taken from the file on the disk, so the expected number of bytes follows the file
  // if it is ever replaced.
  const auto fileSize = fs::file_size(fs::path(RUNNER_DEFAULT_DISK) / "ProgramFiles/Settings/FirmwareTMS.dat");
  EXPECT_EQ(*exited, json({{"tick", 2}, {"event", "exited"}, {"heldBlocks", 1}, {"heldBytes", fileSize}}))
      << "with the firmware description file it holds by design";
  EXPECT_EQ(events.back(), json({{"tick", 2}, {"event", "script-end"}, {"complete", true}, {"line", 9}}));
  // After the exit the live picture, not the board; a fresh start draws the board again.
  EXPECT_NE(readFile(scratch() / "late.png"), readFile(scratch() / "first.png"));
  EXPECT_EQ(readFile(scratch() / "again.png"), readFile(scratch() / "first.png"));
}

// Without its firmware file the plug-in returns 0 from the start and is over at once, but the
// script still runs to its end with status 0.
TEST_F(ReceiverEmuRun, ADiskWithoutTheFirmwareFileEndsThePlugInAndStaysAsItWas) {
  const fs::path disk = scratch() / "disk";
  fs::copy(RUNNER_DEFAULT_DISK, disk, fs::copy_options::recursive);
  ASSERT_TRUE(fs::remove(disk / "ProgramFiles/Settings/FirmwareTMS.dat"));
  fs::remove_all(disk / "ProgramFiles/Settings/Plimbo");  // which a start would make again
  const auto before = snapshot(disk);
  const fs::path script = write("short.script", "wait 5\nkey ok\n");
  const Finished finished = run({"run", RUNNER_PLUGIN, "--virtual-clock", "--disk", disk.string(), "--script", script.string()});
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  const std::vector<json> events = eventLines(finished.out);
  ASSERT_EQ(events.size(), 4u) << "nothing drawn: " << finished.out;
  EXPECT_EQ(events[0]["event"], "started") << "the start is heard before the end it made";
  EXPECT_EQ(events[0]["result"], 0);
  EXPECT_EQ(events[1]["event"], "exited");
  // The result equals the code that was sent: with no plug-in to take it, the key passes through
  // unchanged.
  EXPECT_EQ(events[2], json({{"tick", 5}, {"event", "key"}, {"code", "0x1001e"}, {"result", "0x1001e"}}))
      << "the script goes on; no plug-in takes the key";
  EXPECT_EQ(events[3]["event"], "script-end");
  EXPECT_EQ(snapshot(disk), before);
}

// This run leaves out --virtual-clock. Only a lower bound is checked, because a busy machine may
// let more ticks pass than the script asks for.
TEST_F(ReceiverEmuRun, RealClockWaitsForEachTick) {
  // Each waited tick is one the receiver's counter has really passed, however fast the PC.
  const fs::path script = write("real.script", "wait 20\nshot real.png\n");
  const Finished finished = run({"run", RUNNER_PLUGIN, "--script", script.string()});
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  const std::vector<json> events = eventLines(finished.out);
  const json* started = findEvent(events, "started");
  const json* shot = findEvent(events, "shot");
  ASSERT_TRUE(started && shot);
  EXPECT_GE((*shot)["tick"].get<uint32_t>() - (*started)["tick"].get<uint32_t>(), 20u);
}

TEST_F(ReceiverEmuRun, TerminationSignalEndsAFreeRunCleanly) {
  ChildOptions options;
  bool signalled = false;
  options.watch = [&](const std::string& out, int pid) {
    // Waiting for the started event makes sure that the signal meets a running plug-in. The flag
    // keeps later calls of the watch from sending the signal again.
    if (!signalled && out.find("\"started\"") != std::string::npos) {
      kill(pid, SIGTERM);
      signalled = true;
    }
  };
  const Finished finished = run({"run", RUNNER_PLUGIN, "--virtual-clock"}, options);
  EXPECT_TRUE(signalled);
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
}

// With nobody to read its events an endless run has no purpose, so it must end by itself. It does
// so with status 1, apart from 0 for a stop on request and 2 for bad input.
TEST_F(ReceiverEmuRun, ClosedOutputEndsAFreeRunCleanly) {
  ChildOptions options;
  options.outputClosed = true;
  const Finished finished = run({"run", RUNNER_PLUGIN, "--virtual-clock"}, options);
  EXPECT_EQ(finished.exitCode, 1);
  EXPECT_NE(finished.err.find("event output was closed"), std::string::npos) << finished.err;
}

// The error output without the line qemu-user adds when a process it runs dies of a
// signal ("qemu: uncaught target signal 11 ..."): the cross build's, not the receiver's.
std::string withoutEmulatorLines(const std::string& err) {
  // The text is put together again line by line, with the line end that getline removes, so the
  // one-line checks of the caller still work on what remains.
  std::string kept;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("qemu: uncaught target signal")) kept += line + "\n";
  }
  return kept;
}

// A plug-in that crashes or hangs ends its child process only: the run says where and at
// which tick in one line and a "crashed" event, exits with its own status, and leaves no
// scratch disk and no copy of the plug-in behind (run() checks the temporary folder).
TEST_F(ReceiverEmuRun, ACrashOrHangIsReportedInOneLineWithItsOwnStatus) {
  const std::string rogue = TEST_PLUGIN_DIR "/rogue_plugin.tap";
  const std::string crashOnLoad = TEST_PLUGIN_DIR "/crash_on_load_plugin.tap";
  const fs::path atTick7 = write("at7.script", "wait 7\nkey 1\nwait 5\n");
  const fs::path hangAtTick3 = write("hang3.script", "wait 3\nkey 2\nwait 5\n");
  const fs::path exitAtTick2 = write("exit2.script", "wait 2\nkey 5\nwait 5\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string where;
    std::vector<std::string> mentions;
  };
  // Status 3 stands for a crash, which includes a plug-in that ends the process itself, and 4 for
  // a hang. The hang cases bring their own limit of 0.3 s, reported as 300 ms, so run() does not
  // add its 60 s.
  const Case cases[] = {
      {"crash in the event handler", {"run", rogue, "--script", atTick7.string()}, 3,
       "TAP_EventHandler (key 0x10001)", {"crashed at tick 7", "SIGSEGV", "at address 0x0, pc rogue_plugin.tap+0x"}},
      {"crash in TAP_Main", {"run", rogue, "--system-id", "1"}, 3, "TAP_Main", {"crashed at tick 0", "SIGSEGV"}},
      {"crash in the system loader", {"run", crashOnLoad}, 3, "the system loader", {"crashed", "SIGSEGV"}},
      {"hang in TAP_Main", {"run", rogue, "--system-id", "2", "--hang-limit", "0.3"}, 4, "TAP_Main",
       {"hung at tick 0", "300 ms"}},
      {"hang in the event handler", {"run", rogue, "--script", hangAtTick3.string(), "--hang-limit", "0.3"}, 4,
       "TAP_EventHandler (key 0x10002)", {"hung at tick 3"}},
      {"exit of the process", {"run", rogue, "--script", exitAtTick2.string()}, 3,
       "TAP_EventHandler (key 0x10005)", {"at tick 2", "exit status 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back("--virtual-clock");
    const Finished finished = run(args);
    const std::string err = withoutEmulatorLines(finished.err);
    EXPECT_EQ(finished.exitCode, c.status) << err;
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    for (const std::string& words : c.mentions) EXPECT_NE(err.find(words), std::string::npos) << err;
    EXPECT_NE(err.find(c.where), std::string::npos) << err;
    // The order at the end is fixed: crashed comes last, or last but one when a script was
    // running, since that adds its script-end. Taking the script-end off lets both kinds of case
    // be checked in the same way.
    std::vector<json> events = eventLines(finished.out);
    ASSERT_FALSE(events.empty());
    if (std::find(args.begin(), args.end(), "--script") != args.end()) {
      EXPECT_EQ(events.back()["event"], "script-end");
      EXPECT_EQ(events.back()["complete"], false) << "the crash cut the script short";
      events.pop_back();
    }
    ASSERT_FALSE(events.empty());
    const json& crashed = events.back();
    EXPECT_EQ(crashed["event"], "crashed");
    EXPECT_EQ(crashed["where"], c.where);
    // The error line is the event's text with the program's name in front, so the two reports
    // cannot drift apart unnoticed.
    EXPECT_EQ("receiver-emu: " + crashed["text"].get<std::string>() + "\n", err);
    // Details such as pc are present only if the child could report its own signal, so the checks
    // on them are conditional. The plug-in that exits by itself also has status 3 but no signal.
    if (c.status == 3 && crashed.contains("pc")) {  // the child saw its signal: where it was
      EXPECT_EQ(crashed["signal"], "SIGSEGV");
      EXPECT_TRUE(crashed["backtrace"].is_array());
    }
  }
}

// A debugger in another process finds the plug-in's functions and lines by itself: on a
// running child (--debug says which) and in the core file of a crash (--core-dumps). The
// receiver build runs behind qemu, whose process gdb sees instead (see the docs' recipe).
class ReceiverEmuDebugger : public ReceiverEmuRun {
 protected:
  void SetUp() override {
    // The base set-up comes first because gdbScratch() makes its folder inside the scratch folder.
    // A skip in SetUp keeps the test body from running, while TearDown still removes the folder.
    ReceiverEmuRun::SetUp();
    if (std::string_view(RECEIVER_EMU_COMMAND).find("qemu") != std::string_view::npos) {
      GTEST_SKIP() << "gdb would see qemu's process";
    }
    if (runChild({"gdb", "--version"}, gdbScratch()).exitCode != 0) GTEST_SKIP() << "no gdb";
  }
  // A folder of its own for gdb's output, because runChild keeps files such as child.err in the
  // folder it is given, and a watch runs gdb while the main run is still writing its own.
  fs::path gdbScratch() const {
    const fs::path folder = scratch() / "gdb";
    fs::create_directories(folder);
    return folder;
  }
  std::string gdb(const std::vector<std::string>& args) const {
    // -nx leaves out the user's gdb settings, which could change the output, and -batch makes gdb
    // quit after the last command instead of waiting for input.
    std::vector<std::string> command = {"gdb", "-nx", "-batch"};
    command.insert(command.end(), args.begin(), args.end());
    const Finished finished = runChild(command, gdbScratch());
    return finished.out + finished.err;
  }
};

TEST_F(ReceiverEmuDebugger, GdbAttachedToTheChildNamesThePlugInsFunctions) {
  const fs::path script = write("hang.script", "key 2\n");  // the rogue plug-in spins in hang()
  std::string backtrace;
  ChildOptions options;
  // Called again and again while the program runs. Each call tries once to get a backtrace, and a
  // filled string ends the attempts.
  options.watch = [&](const std::string&, int pid) {
    if (!backtrace.empty()) return;
    const std::string err = readFile(scratch() / "child.err");
    const size_t at = err.find("runs in process ");
    if (at == std::string::npos) return;
    // The 16 is the length of "runs in process ", so atoi starts at the first digit and stops at
    // whatever follows the number. This is the child that holds the plug-in, not the pid passed to
    // the watch, which is the program that gets SIGTERM.
    const int child = std::atoi(err.c_str() + at + 16);
    // Until the backtrace shows the spinning handler: the key may not have arrived yet.
    const std::string seen = gdb({"-p", std::to_string(child), "-ex", "bt"});
    if (seen.find("hang") != std::string::npos) {
      backtrace = seen;
      kill(pid, SIGTERM);
    }
  };
  const Finished finished = run({"run", TEST_PLUGIN_DIR "/stripped/rogue_plugin.tap", "--debug", "--virtual-clock",
                                 "--script", script.string()},
                                options);
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_NE(backtrace.find(" hang () at "), std::string::npos) << backtrace;  // "in" only past a line's start
  EXPECT_NE(backtrace.find("tests/plugins/rogue.cpp:"), std::string::npos) << "the debug file, by the debug link";
  EXPECT_NE(backtrace.find(" handler ("), std::string::npos) << backtrace;
  EXPECT_EQ(findEvent(eventLines(finished.out), "crashed"), nullptr) << "a stop asked for is no crash";
}

TEST_F(ReceiverEmuDebugger, ACoreFileOfACrashNamesThePlugInsFunctions) {
  // A pattern starting with | makes the kernel hand the core to a program instead of writing a
  // file, so there would be nothing here to open.
  if (readFile("/proc/sys/kernel/core_pattern").starts_with("|")) GTEST_SKIP() << "cores go to a program";
  const fs::path script = write("crash.script", "wait 2\nkey 1\n");
  const Finished finished =
      run({"run", TEST_PLUGIN_DIR "/rogue_plugin.tap", "--core-dumps", "--sandbox", "off",  // Landlock: no core outside the disk
           "--virtual-clock", "--script", script.string()});
  EXPECT_EQ(finished.exitCode, 3) << finished.err;
  ASSERT_NE(finished.err.find("(core dumped)"), std::string::npos) << finished.err;
  fs::path core;
  for (const auto& entry : fs::directory_iterator(scratch())) {
    // The name may carry more after "core", such as a process number, so only its start is
    // compared. The search is in the working folder of the run, where a pattern without a path
    // puts the file.
    if (entry.path().filename().string().starts_with("core")) core = entry.path();
  }
  ASSERT_FALSE(core.empty()) << "no core file where the system's core_pattern puts it";
  // The first word of the command line is the program itself, which gdb needs beside the core
  // file. An attached or running process is not needed.
  const std::string backtrace = gdb({receiverEmu({})[0], core.string(), "-ex", "bt"});
  EXPECT_NE(backtrace.find(" crash () at "), std::string::npos) << backtrace;
  EXPECT_NE(backtrace.find("rogue.cpp:"), std::string::npos) << backtrace;
}

#if PLIMBO_HAVE_VIDEO
// An animated WebP as a player sees it: its size and when each frame ends, in ms.
struct Animation {
  int width = 0, height = 0;
  std::vector<int> frameEndsMs;
};

// Gives nothing if the bytes cannot be opened as an animation. The decoder reads straight from the
// string, so the string must live until the decoder is deleted.
std::optional<Animation> decodeAnimation(const std::string& bytes) {
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::nullopt;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) return std::nullopt;
  WebPAnimInfo info;
  Animation animation;
  if (WebPAnimDecoderGetInfo(decoder, &info)) {
    animation.width = int(info.canvas_width);
    animation.height = int(info.canvas_height);
    uint8_t* pixels = nullptr;
    int endMs = 0;
    // The decoder gives the end time of each frame, counted from the beginning, and not its
    // length. The pixels belong to the decoder and are not freed here.
    while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &pixels, &endMs)) {
      animation.frameEndsMs.push_back(endMs);
    }
  }
  WebPAnimDecoderDelete(decoder);
  return animation;
}

// The rogue plug-in syncs once in TAP_Main and, after its key 9 at tick 2, a box of another
// colour at each of ticks 3 to 14; the script ends at tick 22.
TEST_F(ReceiverEmuRun, VideoHoldsAFrameForEverySyncTimedByTheTicks) {
  const fs::path script = write("frames.script", "wait 2\nkey 9\nwait 20\n");
  struct Case {
    std::vector<std::string> options;
    int width, height;
    std::vector<int> frameEndsMs;
  };
  // The first frame, from tick 0, lasts until the sync at tick 3 and so ends at 3 * 10 = 30 ms.
  // The loop gives the ends 30 to 140, and the frame of tick 14 stays until the script ends at
  // tick 22, which is 220 ms: 13 frames for 13 syncs.
  std::vector<int> everySync;  // each frame ends where the next sync's tick starts
  for (int tick = 3; tick <= 14; ++tick) everySync.push_back(tick * 10);
  everySync.push_back(220);
  const Case cases[] = {
      {{}, 720, 576, everySync},
      {{"--video-size", "360x288"}, 360, 288, everySync},
      // 100 ms slots: the last frame of ticks 0-9 shows from 0 ms, that of ticks 10-14 from 100 ms.
      {{"--video-fps", "10"}, 720, 576, {100, 220}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "every sync" : c.options[0]);
    std::vector<std::string> args = {"run", TEST_PLUGIN_DIR "/rogue_plugin.tap", "--virtual-clock", "--script",
                                     script.string(), "--video", "run.webp"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Finished finished = run(args);
    ASSERT_EQ(finished.exitCode, 0) << finished.err;
    const std::vector<json> events = eventLines(finished.out);
    const auto syncs = std::count_if(events.begin(), events.end(), [](const json& e) { return e["event"] == "sync"; });
    // One sync at the start and twelve from tick 3 to tick 14. The number is the same with
    // --video-fps, which thins out the frames in the film but not the events.
    EXPECT_EQ(syncs, 13);
    const std::optional<Animation> animation = decodeAnimation(readFile(scratch() / "run.webp"));
    ASSERT_TRUE(animation) << "not an animated WebP";
    EXPECT_EQ(std::make_pair(animation->width, animation->height), std::make_pair(c.width, c.height));
    EXPECT_EQ(animation->frameEndsMs, c.frameEndsMs);
  }
}
#endif

#ifdef RECEIVER_BUILD_PLUGIN
// A free TCP port of this machine, for qemu's gdb stub.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at zero, which asks the system to choose a free one. getsockname then tells
  // which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // The socket has to be closed before the number is used, or the stub could not listen on that
  // port. On failure the result is 0, which is never a port chosen by the system.
  close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

// The recipe of the README for the receiver's own file: qemu's gdb stub in the child, the
// plug-in's lines through the debug link of the stripped Plimbo.tap.
TEST_F(ReceiverEmuDebugger, GdbMultiarchOnQemusStubStopsInTheReceiverFile) {
  if (!fs::exists(RECEIVER_BUILD_PLUGIN)) GTEST_SKIP() << "no receiver build (make build-mipsel)";
  if (runChild({"gdb-multiarch", "--version"}, gdbScratch()).exitCode != 0) GTEST_SKIP() << "no gdb-multiarch";
  const int port = freePort();
  ASSERT_NE(port, 0);
  const fs::path script = write("idle.script", "wait 5\n");
  std::string stopped;
  ChildOptions options;
  options.environment.emplace_back("PLIMBO_QEMU_GDB_PORT", std::to_string(port));
  // Repeated until one gdb session reaches the handler, since an early try finds no stub listening
  // yet and simply fails.
  options.watch = [&](const std::string&, int) {
    if (!stopped.empty()) return;
    // The commands run in order: connect, stop in runMain, change the sysroot, then set the
    // breakpoint in the plug-in and go on. That one is the second, hence the text "Breakpoint 2"
    // looked for below. The final kill ends the emulated process, which the waiting run then
    // notices.
    const Finished gdb = runChild({"gdb-multiarch", "-nx", "-batch", "-ex", "set sysroot /usr/mipsel-linux-gnu", "-ex",
                                   "target remote 127.0.0.1:" + std::to_string(port), "-ex",
                                   "break emu::Receiver::runMain", "-ex", "continue", "-ex", "set sysroot", "-ex",
                                   "break TAP_EventHandler", "-ex", "continue", "-ex", "bt 1", "-ex", "kill",
                                   fs::path(RECEIVER_BUILD_PLUGIN).parent_path() / "receiver-emu"},
                                  gdbScratch());
    if ((gdb.out + gdb.err).find("Breakpoint 2, TAP_EventHandler") != std::string::npos) stopped = gdb.out + gdb.err;
  };
  // The exit status is not checked, because gdb kills the process in the middle of the run. The
  // check for left-over files in run() still applies.
  run({"run", RECEIVER_BUILD_PLUGIN, "--debug", "--virtual-clock", "--script", script.string()}, options);
  EXPECT_NE(stopped.find("TAP_EventHandler (event="), std::string::npos) << stopped;
  EXPECT_NE(stopped.find("game/controller.cpp:"), std::string::npos) << "the lines of the debug file: " << stopped;
}
#endif

// A receiver-build plug-in (32-bit MIPS) on the PC build runs in the receiver build under
// qemu-user; without a receiver build to run it, the run says where it looked.
TEST_F(ReceiverEmuRun, AReceiverFileWithoutAReceiverBuildIsRefusedSayingWhy) {
  // In the cross build the file would be of the program's own kind, so there would be nothing to
  // refuse.
  if (std::string_view(RECEIVER_EMU_COMMAND).find("qemu") != std::string_view::npos) GTEST_SKIP() << "its own file";
  std::string header(64, '\0');
  // The bytes after the name mean 32-bit, little-endian and version 1. The literal is split
  // because the E of ELF is a hexadecimal digit and would be taken into \x7f.
  header.replace(0, 7, "\x7f" "ELF\x01\x01\x01");
  // Type and machine are two-byte fields at offsets 16 and 18, low byte first, so setting the
  // first byte of each is enough in a header filled with zeros.
  header[16] = 3, header[18] = 8;  // ET_DYN, EM_MIPS
  const fs::path file = write("receiver.tap", header);
  ChildOptions options;
  // The variable names where the receiver build is looked for. Pointing it at a missing path gives
  // the same result on machines that do have such a build.
  options.environment.emplace_back("PLIMBO_RECEIVER_EMU", (scratch() / "no-such-build").string());
  const Finished finished = run({"run", file.string(), "--virtual-clock"}, options);
  EXPECT_EQ(finished.exitCode, 2);
  EXPECT_NE(finished.err.find("the receiver build of receiver-emu is not at '" + (scratch() / "no-such-build").string()),
            std::string::npos)
      << finished.err;
}

// Each fault option reaches the plug-in, and each simulated failure is a "fault" event.
TEST_F(ReceiverEmuRun, FaultOptionsReachThePlugInAndAreReported) {
  const fs::path script = write("report.script", "key 4\n");
  struct Case {
    std::vector<std::string> options;
    const char* report;
    std::vector<std::string> faults;
  };
  // The plug-in answers key 4 with one line on what it found, and each row states that line and
  // the faults. The two limits sit on either side of its 64-byte request: above 63 it fails, above
  // 64 it does not. Hiding the program makes all three lookups read 0, with one fault for each.
  const Case cases[] = {
      {{}, "changedir=1 pts=0 alloc=1 osdInfo=1 tapTask=1 curTapTask=1", {}},
      {{"--change-dir-swap", "--terminals", "4,2"}, "changedir=0 pts=2 alloc=1 osdInfo=1 tapTask=1 curTapTask=1", {}},
      {{"--terminals", "none", "--fail-alloc", "1"}, "changedir=1 pts=-1 alloc=0 osdInfo=1 tapTask=1 curTapTask=1",
       {"TAP_MemAlloc: allocation 1 (64 bytes) fails"}},
      {{"--fail-alloc-above", "63"}, "changedir=1 pts=0 alloc=0 osdInfo=1 tapTask=1 curTapTask=1",
       {"TAP_MemAlloc: allocation 1 (64 bytes) fails"}},
      {{"--fail-alloc-above", "64", "--hide", "_osdInfo", "--hide", "_curTapTask"},
       "changedir=1 pts=0 alloc=1 osdInfo=0 tapTask=1 curTapTask=0",
       {"dlsym: _osdInfo is hidden", "dlsym: _curTapTask is hidden"}},
      {{"--hide", "program"}, "changedir=1 pts=0 alloc=1 osdInfo=0 tapTask=0 curTapTask=0",
       {"dlopen of the running program fails", "dlopen of the running program fails",
        "dlopen of the running program fails"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"run", TEST_PLUGIN_DIR "/probe_plugin.tap", "--virtual-clock", "--script",
                                     script.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.report);
    const Finished finished = run(args);
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    std::vector<std::string> prints, faults;
    for (const json& event : eventLines(finished.out)) {
      if (event["event"] == "print") prints.push_back(event["text"]);
      if (event["event"] == "fault") faults.push_back(event["text"]);
    }
    // The whole list is compared, so a second report or a missing one fails as well as a wrong
    // one.
    EXPECT_EQ(prints, std::vector<std::string>{std::string(c.report) + "\n"});
    EXPECT_EQ(faults, c.faults);
  }
}

// --trace adds the game's calls, each with its result, and changes nothing else a run prints.
TEST_F(ReceiverEmuRun, TraceShowsTheGamesCallsBesideTheSameEvents) {
  const fs::path script = write("trace.script", "wait 3\nkey ok\nwait 2\n");
  const std::vector<std::string> args = {"run", RUNNER_PLUGIN, "--virtual-clock", "--script", script.string()};
  std::vector<std::string> traced = args;
  traced.push_back("--trace");
  // Both runs use the same script and the virtual clock, which makes their events comparable tick
  // by tick.
  const Finished plain = run(args), trace = run(traced);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  ASSERT_EQ(trace.exitCode, 0) << trace.err;
  std::vector<json> others;
  std::vector<std::string> calls;
  for (const json& event : eventLines(trace.out)) {
    if (event["event"] == "call") {
      calls.push_back(event["text"]);
    } else {
      others.push_back(event);
    }
  }
  const std::vector<json> plainEvents = eventLines(plain.out);
  // With the calls taken out, the traced run must equal the plain one in content, order and ticks.
  EXPECT_EQ(others, plainEvents);
  EXPECT_TRUE(std::none_of(plainEvents.begin(), plainEvents.end(),
                           [](const json& event) { return event["event"] == "call"; }));
  // dlopen's flags are the target's own numbers.
  for (std::string_view call : {"dlopen(0,", "TAP_Hdd_Exist(\"FirmwareTMS.dat\") = 1",
                                "TAP_Wav_PlayerOpen(\"red.wav\") = 1", "TAP_Osd_Create(0,0,720,576,0,2) = 1",
                                "TAP_Osd_Sync()", "TAP_GetTick() = 3"}) {
    // Only the start of each call is compared, so the arguments and results that depend on the
    // target can differ, as with the flags of dlopen.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(call); }))
        << call;
  }
}

// On the real clock a plug-in asleep for ever in its event handler still stops at SIGINT
// or SIGTERM, with its scratch disk removed, and without waiting for the hang limit.
TEST_F(ReceiverEmuRun, StopSignalsEndAPlugInAsleepInAnEntryPoint) {
  const fs::path script = write("sleep.script", "wait 2\nkey 3\nwait 10\n");
  // The loop gives each signal a run of its own. The scratch folder is shared, so the second run
  // also depends on the first having left the temporary folder empty.
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    ChildOptions options;
    bool signalled = false;
    int polls = 0;
    options.watch = [&](const std::string& out, int pid) {
      // The word comes from the plug-in's own output just before it sleeps, so the signal is sent
      // while the handler is busy and not between two events.
      if (!signalled && out.find("asleep") != std::string::npos) {
        kill(pid, signal);
        signalled = true;
      }
      // SIGKILL is the way out if the signal has no effect. The exit status is then not 0, so the
      // test fails instead of waiting for ever.
      if (++polls == 1000) kill(pid, SIGKILL);  // 20 s: it ignored the signal
    };
    const Finished finished =
        run({"run", TEST_PLUGIN_DIR "/rogue_plugin.tap", "--hang-limit", "0", "--script", script.string()}, options);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_EQ(finished.err, "");
  }
}

}  // namespace
}  // namespace plimbo::test
