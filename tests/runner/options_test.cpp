/*
 * Feeds argument lists to the command-line parser and checks which kind of result comes back:
 * options for run, options for serve, a request for help or a usage error. The accepted lists are
 * followed field by field into the options, and plain command lines pin the defaults. Rejected
 * lists are kept in a table with a piece of the message that each must produce. The last test
 * reads the help text itself, so a key name or a listed option that drops out of it is noticed.
 */
#include "emulator/frontends/common/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace emu::frontends {
namespace {

// The list starts with the command word, not with a program name. Tests can pass braces directly
// because the vector is built here.
CommandLine parse(std::vector<const char*> args) { return parseCommandLine(args); }

TEST(Options, ReadsEveryOptionInEitherForm) {
  // Both spellings are mixed on purpose, "--disk d" beside "--script=s.txt", and the plug-in
  // stands between options to show that its position is free. The hexadecimal 0x1F4 must read as
  // 500.
  auto parsed = parse({"run", "--disk", "d", "Plimbo.tap", "--virtual-clock", "--script=s.txt",
                       "--system-id", "0x1F4", "--remote=2"});
  // The message after << is evaluated only when the assertion fails, so std::get<UsageError> does
  // not throw on a good result.
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<UsageError>(parsed).message;
  const RunOptions& options = std::get<RunOptions>(parsed);
  EXPECT_EQ(options.plugin, "Plimbo.tap");
  EXPECT_EQ(options.disk, std::filesystem::path("d"));
  EXPECT_EQ(options.script, std::filesystem::path("s.txt"));
  EXPECT_EQ(options.systemId, 500u);
  EXPECT_EQ(options.remoteType, 2);
  EXPECT_TRUE(options.virtualClock);

  const RunOptions plain = std::get<RunOptions>(parse({"run", "p.tap"}));
  // The options are optional values or flags, so one false result shows that none of the four was
  // set without being asked for.
  EXPECT_FALSE(plain.disk || plain.script || plain.systemId || plain.virtualClock);
  EXPECT_EQ(plain.remoteType, 1);
}

TEST(Options, ReadsTheSupervisionAndFaultOptions) {
  // Fractions of a second are accepted: 0.25 becomes 250 ms. The "+" in "3+" is split off into the
  // persistent flag and leaves 3 as the number. A repeated --hide adds to the list in the order
  // given.
  auto parsed = parse({"run", "p.tap", "--hang-limit", "0.25", "--fail-alloc", "3+", "--fail-alloc-above=4096",
                       "--terminals", "0,7,19", "--hide", "_tapTask", "--hide=program", "--change-dir-swap", "--trace",
                       "--sandbox", "require", "--memory-limit", "512M", "--core-dumps"});
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<UsageError>(parsed).message;
  const RunOptions& options = std::get<RunOptions>(parsed);
  EXPECT_EQ(options.hangLimit, std::chrono::milliseconds(250));
  EXPECT_EQ(options.allocationFaults.failNth, 3u);
  EXPECT_TRUE(options.allocationFaults.persistent);
  EXPECT_EQ(options.allocationFaults.failAbove, 4096u);
  EXPECT_EQ(options.terminals, (std::vector<int>{0, 7, 19}));
  EXPECT_EQ(options.hidden, (std::vector<std::string>{"_tapTask", "program"}));
  EXPECT_TRUE(options.changeDirSwap);
  EXPECT_TRUE(options.trace);
  EXPECT_EQ(options.sandbox.mode, supervision::SandboxOptions::Mode::Require);
  // The suffix M multiplies by 2 to the power 20, so 512M is 536870912 bytes.
  EXPECT_EQ(options.sandbox.memoryLimit, uint64_t(512) << 20);
  EXPECT_TRUE(options.sandbox.coreDumps);

  // "none" gives a list that is present but empty, which differs from leaving the option out: the
  // plain command line below has no list at all.
  const RunOptions once = std::get<RunOptions>(parse({"run", "p.tap", "--fail-alloc", "1", "--terminals", "none"}));
  EXPECT_EQ(once.allocationFaults.failNth, 1u);
  EXPECT_FALSE(once.allocationFaults.persistent);
  EXPECT_EQ(once.terminals, std::vector<int>{});

  const RunOptions plain = std::get<RunOptions>(parse({"run", "p.tap"}));
  EXPECT_EQ(plain.hangLimit, std::chrono::seconds(5));
  // Zero stands for no numbered failure, which is why "--fail-alloc 0" is among the rejected
  // command lines further down.
  EXPECT_EQ(plain.allocationFaults.failNth, 0u);
  EXPECT_FALSE(plain.terminals || plain.changeDirSwap || plain.trace || plain.sandbox.coreDumps);
  EXPECT_EQ(plain.sandbox.mode, supervision::SandboxOptions::Mode::On);
  EXPECT_EQ(plain.sandbox.memoryLimit, uint64_t(1) << 30);
  // The suffix is read in lower case too: 2g is 2 << 30 = 2147483648 bytes, a value that no longer
  // fits a signed 32-bit integer.
  EXPECT_EQ(std::get<RunOptions>(parse({"run", "p.tap", "--sandbox=off", "--memory-limit=2g"})).sandbox.memoryLimit,
            uint64_t(2) << 30);
  EXPECT_TRUE(plain.hidden.empty());
}

TEST(Options, ReadsTheServeCommand) {
  // The options that serve shares with run land in the nested receiver, while port and address
  // belong to serve itself. Port 0 is a valid value here and must not be taken for a missing one.
  auto parsed = parse({"serve", "p.tap", "--port=0", "--listen", "0.0.0.0", "--disk", "d", "--remote", "2",
                       "--hang-limit", "2", "--virtual-clock", "--trace"});
  ASSERT_TRUE(std::holds_alternative<ServeOptions>(parsed)) << std::get<UsageError>(parsed).message;
  const ServeOptions& options = std::get<ServeOptions>(parsed);
  EXPECT_EQ(options.receiver.plugin, "p.tap");
  EXPECT_EQ(options.port, 0);
  EXPECT_EQ(options.address, "0.0.0.0");
  EXPECT_EQ(options.receiver.disk, std::filesystem::path("d"));
  EXPECT_EQ(options.receiver.remoteType, 2);
  EXPECT_EQ(options.receiver.hangLimit, std::chrono::seconds(2));
  EXPECT_TRUE(options.receiver.virtualClock);
  EXPECT_TRUE(options.receiver.trace);

  const ServeOptions plain = std::get<ServeOptions>(parse({"serve", "p.tap"}));
  EXPECT_EQ(plain.port, 8080);
  EXPECT_EQ(plain.address, "127.0.0.1");
  EXPECT_EQ(std::get<RunOptions>(parse({"run", "p.tap", "--record", "r.script"})).record,
            std::filesystem::path("r.script"));
}

// Help must win over an otherwise complete command and even over an unknown command, which without
// it would be a usage error.
TEST(Options, HelpWinsAnywhere) {
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse({"--help"})));
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse({"run", "p.tap", "-h"})));
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse({"bogus", "--help"})));
}

TEST(Options, RejectsBadCommandLines) {
  struct Bad {
    std::vector<const char*> args;
    const char* reason;
  };
  // Several rows sit just past a limit: port 65536 is one above the highest, terminal 256 is
  // refused, and 1M is below the least memory of 16M. Others check the spelling, such as
  // "_osdinfo" with a small i, or an option that belongs to the other command.
  const Bad cases[] = {
      {{}, "no command"},
      {{"play", "p.tap"}, "unknown command 'play'"},
      {{"run"}, "no plug-in"},
      {{"run", "a.tap", "b.tap"}, "more than one plug-in"},
      {{"run", "p.tap", "--disk"}, "--disk needs a value"},
      {{"run", "p.tap", "--script="}, "--script needs a value"},
      {{"run", "p.tap", "--remote", "3"}, "--remote wants 1 or 2"},
      {{"run", "p.tap", "--system-id", "x"}, "--system-id wants a number"},
      {{"run", "p.tap", "--virtual-clock=1"}, "takes no value"},
      {{"run", "p.tap", "--fast"}, "unknown option '--fast'"},
      {{"run", "p.tap", "--port", "80"}, "unknown option '--port' for run"},
      {{"serve", "p.tap", "--script", "s"}, "unknown option '--script' for serve"},
      {{"serve", "p.tap", "--port", "65536"}, "--port wants 0 to 65535"},
      {{"serve", "p.tap", "--port", "-1"}, "--port wants 0 to 65535"},
      {{"serve"}, "no plug-in"},
      {{"run", "p.tap", "--hang-limit", "-1"}, "--hang-limit wants seconds"},
      {{"run", "p.tap", "--hang-limit", "soon"}, "--hang-limit wants seconds"},
      {{"run", "p.tap", "--fail-alloc", "0"}, "--fail-alloc wants N or N+"},
      {{"run", "p.tap", "--fail-alloc", "+"}, "--fail-alloc wants N or N+"},
      {{"run", "p.tap", "--fail-alloc-above", "big"}, "--fail-alloc-above wants a number"},
      {{"run", "p.tap", "--terminals", "0,,1"}, "--terminals wants numbers"},
      {{"run", "p.tap", "--terminals", "256"}, "--terminals wants numbers"},
      {{"run", "p.tap", "--hide", "_osdinfo"}, "--hide wants _osdInfo"},
      {{"run", "p.tap", "--change-dir-swap=yes"}, "takes no value"},
      {{"run", "p.tap", "--sandbox", "strict"}, "--sandbox wants on, require or off"},
      {{"run", "p.tap", "--memory-limit", "1T"}, "--memory-limit wants bytes"},
      {{"run", "p.tap", "--memory-limit", "1M"}, "of 16M or more"},
      {{"serve", "p.tap", "--core-dumps=1"}, "takes no value"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.reason);
    auto parsed = parse(c.args);
    // This has to stop the test on another kind of result, because std::get<UsageError> on the
    // next line would throw.
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    // Only a part of the message is compared, so its wording around that part may change freely.
    EXPECT_NE(std::get<UsageError>(parsed).message.find(c.reason), std::string::npos)
        << std::get<UsageError>(parsed).message;
  }
}

TEST(Options, HelpListsEveryKeyNameAndOption) {
  const std::string help = usageText();
  EXPECT_NE(help.find("ok exit up down red green yellow blue 0 1 2 3 4 5 6 7 8 9"), std::string::npos);
  for (const char* option : {"--hang-limit", "--fail-alloc N", "--fail-alloc-above", "--terminals", "--hide",
                             "--change-dir-swap", "--sandbox on|require|off", "--memory-limit", "--core-dumps"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // The names come from the same function that lists what can be hidden, so a name added there
  // without help text fails here.
  for (std::string_view name : hideableNames()) EXPECT_NE(help.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace emu::frontends
