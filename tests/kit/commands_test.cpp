// `receiver-emu check` and `receiver-emu test` as a plug-in developer runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/runner/child_process.h"

namespace plimbo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> receiverEmu(std::vector<std::string> args) {
  return commandLine(RECEIVER_EMU_COMMAND, std::move(args));
}

// Each test runs the command as a child process and judges it by its exit code, its output and the
// files it leaves. Everything a test changes lies in a scratch directory of its own.
class KitCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process id keep tests that run at the same time out of each other's
    // directories.
    scratch_ = fs::temp_directory_path() / ("kit-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    // An earlier process with the same id may have left a directory behind after a failure.
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
  void TearDown() override {
    // After a failure the directory stays, so that its files can be looked at.
    if (!HasFailure()) fs::remove_all(scratch_);
  }
  Finished run(std::vector<std::string> args) { return runChild(receiverEmu(std::move(args)), scratch_); }

  fs::path scratch_;
};

std::string plugin(const char* name) { return std::string(TEST_PLUGIN_DIR) + "/" + name; }

TEST_F(KitCommand, CheckAcceptsGoodPluginsAndShowsTheirIdentity) {
  Finished hello = run({"check", HELLO_PLUGIN});
  EXPECT_EQ(hello.exitCode, 0) << hello.out << hello.err;
  EXPECT_THAT(hello.out, HasSubstr("program:     Hello 1.0\n"));
  EXPECT_THAT(hello.out, HasSubstr("id:          0x8000F001\n"));
  EXPECT_THAT(hello.out, HasSubstr("verdict:     accepted\n"));
  Finished game = run({"check", GAME_PLUGIN});
  EXPECT_EQ(game.exitCode, 0) << game.out;
  EXPECT_THAT(game.out, HasSubstr("program:     Plimbo 1.3\n"));
}

TEST_F(KitCommand, CheckRefusesEachCommonMistakeWithItsHint) {
  // A copy of the game for another machine: e_machine (bytes 18-19) changed.
  const fs::path otherMachine = scratch_ / "other-machine.tap";
  std::string bytes = readFile(GAME_PLUGIN);
  // Whichever machine the game was built for, the copy names the other one: 62 becomes 8, and 8
  // becomes 62. Both fit in the low byte, so the high byte is set to 0.
  bytes[18] = bytes[18] == 8 ? 62 : 8;  // MIPS <-> x86-64
  bytes[19] = 0;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the check reads it.
  std::ofstream(otherMachine, std::ios::binary) << bytes;
  struct Case {
    // A string of its own, because plugin() returns a temporary that a plain pointer would
    // outlive.
    std::string file;
    const char* reason;
    const char* hint;
  } cases[] = {
      {plugin("no_entry_plugin.tap"), "no entry point __TAP_Init_", "extern \"C\""},
      {plugin("no_header_plugin.tap"), "no ._tap_header", "TAP_IDENTITY_BLOCK"},
      {plugin("wrong_magic_plugin.tap"), "TFAPMIPS", "TAP_IDENTITY_BLOCK"},
      {plugin("kit_unknown_call_plugin.tap"), "it calls TAP_Osd_Ctrl, which this receiver does not implement",
       "--list-calls"},
      {plugin("kit_libc_linked_plugin.tap"), "it needs the shared library libc.so", "-nostdlib"},
      {otherMachine.string(), "machine", "32-bit little-endian MIPS"},
  };
  for (const Case& c : cases) {
    Finished checked = run({"check", c.file});
    // 1 means the file was read and refused; 2 is kept for a file that cannot be read or a bad
    // command line.
    EXPECT_EQ(checked.exitCode, 1) << c.file << "\n" << checked.out << checked.err;
    EXPECT_THAT(checked.out, HasSubstr("verdict:     refused\n")) << c.file;
    EXPECT_THAT(checked.out, HasSubstr(c.reason)) << c.file;
    EXPECT_THAT(checked.out, HasSubstr("hint: ")) << c.file;
    EXPECT_THAT(checked.out, HasSubstr(c.hint)) << c.file << "\n" << checked.out;
  }
}

// The PC's check reads a receiver build's identity and links, and says whose file it is.
TEST_F(KitCommand, CheckReadsTheIdentityAndLinksOfTheOtherMachinesFile) {
  // An empty path means the build had no receiver plug-in to offer, so the test is skipped rather
  // than failed.
  if (std::string_view(RECEIVER_MACHINE_PLUGIN).empty()) GTEST_SKIP() << "no receiver build to check";
  Finished checked = run({"check", RECEIVER_MACHINE_PLUGIN});
  EXPECT_EQ(checked.exitCode, 1) << checked.out << checked.err;
  EXPECT_THAT(checked.out, HasSubstr("program:     Unknown call\n"));
  EXPECT_THAT(checked.out, HasSubstr("not a plug-in for this receiver"));
  EXPECT_THAT(checked.out, HasSubstr("the loader's checks"));
  EXPECT_THAT(checked.out, HasSubstr("it calls TAP_Osd_Ctrl, which this receiver does not implement"));
  // The plug-in does define __TAP_Init_, so the foreign machine must not lead to a false report of
  // a missing entry point.
  EXPECT_THAT(checked.out, Not(HasSubstr("no entry point")));
}

TEST_F(KitCommand, CheckReportsAFileItCannotReadAndABadCommandLine) {
  Finished missing = run({"check", (scratch_ / "none.tap").string()});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_THAT(missing.err, HasSubstr("cannot read the file"));
  EXPECT_EQ(run({"check"}).exitCode, 2);
  Finished help = run({"check", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: receiver-emu check FILE"));
}

// A copy of hello's case, to change as a test needs.
fs::path copyHelloCase(const fs::path& to) {
  // Copies the whole tests directory, so that the result can be passed as the command's directory
  // of cases, and returns the one case inside it.
  fs::copy(fs::path(HELLO_SOURCE) / "tests", to, fs::copy_options::recursive);
  return to / "greets-and-exits";
}

// The steps build on each other: one directory of cases is spoiled, run and repaired in turn, so
// their order matters.
TEST_F(KitCommand, TestPassesTheExampleAndFailsEachKindOfMismatch) {
  const std::string disk = std::string(HELLO_SOURCE) + "/disk";
  const fs::path cases = scratch_ / "cases";
  const fs::path work = scratch_ / "work";
  const fs::path greets = copyHelloCase(cases);
  // Reads the cases afresh on each call, so a change made to them between two calls shows in the
  // next run.
  auto test = [&](std::vector<std::string> more = {}) {
    std::vector<std::string> args{"test", HELLO_PLUGIN, cases.string(), "--work", work.string(), "--disk", disk};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  };
  Finished passed = test();
  EXPECT_EQ(passed.exitCode, 0) << passed.out << passed.err;
  EXPECT_THAT(passed.out, HasSubstr("PASS greets-and-exits\n"));
  EXPECT_THAT(passed.out, HasSubstr("receiver-emu test: 1 case, 1 passed, 0 failed\n"));
  EXPECT_TRUE(fs::exists(work / "greets-and-exits" / "events.jsonl"));
  // The case's disk is a copy: the file hello writes and deletes never reaches it.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(disk) / "ProgramFiles"), fs::directory_iterator()), 1);

  // A second case whose expectations the run does not meet: the first still passes.
  fs::copy(greets, cases / "wrong-events", fs::copy_options::recursive);
  // One line for each kind of expectation, each made to fail: an exact event line, a pattern that
  // some line must match (~), and a pattern that no line may match (!~). The numbers in expected:1
  // to expected:3 below are these lines.
  std::ofstream(cases / "wrong-events" / "expected") << "{\"tick\":0,\"event\":\"started\",\"result\":0}\n"
                                                      << "~ \"event\":\"sound\",\"file\":\"other.wav\"\n"
                                                      << "!~ \"event\":\"exited\"\n";
  Finished events = test();
  EXPECT_EQ(events.exitCode, 1);
  EXPECT_THAT(events.out, HasSubstr("PASS greets-and-exits\n"));
  EXPECT_THAT(events.out, HasSubstr("FAIL wrong-events\n"));
  EXPECT_THAT(events.out, HasSubstr("expected:1: no event line {\"tick\":0,\"event\":\"started\",\"result\":0}"));
  EXPECT_THAT(events.out, HasSubstr("expected:2: no event line matches"));
  EXPECT_THAT(events.out, HasSubstr("expected:3: an event it rules out: {\"tick\":4,\"event\":\"exited\","));
  EXPECT_THAT(events.out, HasSubstr("receiver-emu test: 2 cases, 1 passed, 1 failed\n"));
  // Leaves only the first case, so the exit codes below depend on it alone.
  fs::remove_all(cases / "wrong-events");

  // A baseline that differs by one pixel: a difference picture; a shot without a baseline.
  std::string png = readFile(greets / "greeting.png");
  // The picture of the second shot becomes the baseline of the first, which therefore differs.
  // This has to come before the removal below, which leaves the second shot without a baseline.
  fs::copy_file(greets / "pressed.png", greets / "greeting.png", fs::copy_options::overwrite_existing);
  fs::remove(greets / "pressed.png");
  Finished screens = test();
  EXPECT_EQ(screens.exitCode, 1);
  EXPECT_THAT(screens.out, HasSubstr("pixels differ from"));
  EXPECT_THAT(screens.out, HasSubstr("pressed.png: no baseline in the case (--rebaseline takes it)"));
  EXPECT_TRUE(fs::exists(work / "greets-and-exits" / "greeting-difference.png"));
  // A baseline the script takes no shot for.
  fs::copy_file(greets / "greeting.png", greets / "gone.png");
  // Only the message counts here; the case already fails because of the two pictures spoiled
  // above.
  EXPECT_THAT(test().out, HasSubstr("gone.png: a baseline the script took no shot for"));
  fs::remove(greets / "gone.png");

  // --rebaseline takes the shots; then the case passes again, with the original pictures.
  Finished rebased = test({"--rebaseline"});
  EXPECT_EQ(rebased.exitCode, 0) << rebased.out;
  EXPECT_THAT(rebased.out, HasSubstr("(baselines taken)"));
  // Compared byte for byte with the copy read before the baseline was overwritten, so the same
  // screen must be written as the same file.
  EXPECT_EQ(readFile(greets / "greeting.png"), png);
  // Run without the option, to show that the baselines were really stored in the case.
  EXPECT_EQ(test().exitCode, 0);
}

TEST_F(KitCommand, TestRunsEachCaseWithItsOwnOptionsAndReportsWhatCannotRun) {
  const fs::path cases = scratch_ / "cases";
  const fs::path greets = copyHelloCase(cases);
  // Every allocation fails: hello cannot draw its text, and its screens differ.
  std::ofstream(greets / "options") << "--fail-alloc 1+\n";
  // The option comes from the case's own options file; nothing on this command line asks for
  // failing allocations.
  Finished faulted = run({"test", HELLO_PLUGIN, cases.string(), "--work", (scratch_ / "work").string(), "--disk",
                          std::string(HELLO_SOURCE) + "/disk"});
  EXPECT_EQ(faulted.exitCode, 1) << faulted.out;
  EXPECT_THAT(faulted.out, HasSubstr("an event it rules out: {"));
  EXPECT_THAT(faulted.out, HasSubstr("\"event\":\"fault\""));

  // The first run's work directory holds output but no cases. Having nothing to run is exit code
  // 2, unlike the 1 of a case that ran and failed.
  Finished none = run({"test", HELLO_PLUGIN, (scratch_ / "work").string()});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_THAT(none.err, HasSubstr("no test cases"));
  // The cases here could run, but a script belongs to each case, so giving one for all of them is
  // refused as a bad command line.
  Finished script = run({"test", HELLO_PLUGIN, cases.string(), "--script", "x"});
  EXPECT_EQ(script.exitCode, 2);
  EXPECT_THAT(script.err, HasSubstr("is a case's own"));
  Finished help = run({"test", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: receiver-emu test PLUGIN DIR"));
}

}  // namespace
}  // namespace plimbo::test
