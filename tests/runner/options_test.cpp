#include "emulator/frontends/headless/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace emu::headless {
namespace {

CommandLine parse(std::vector<const char*> args) { return parseCommandLine(args); }

TEST(Options, ReadsEveryOptionInEitherForm) {
  auto parsed = parse({"run", "--disk", "d", "Plimbo.tap", "--virtual-clock", "--script=s.txt",
                       "--system-id", "0x1F4", "--remote=2"});
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<UsageError>(parsed).message;
  const RunOptions& options = std::get<RunOptions>(parsed);
  EXPECT_EQ(options.plugin, "Plimbo.tap");
  EXPECT_EQ(options.disk, std::filesystem::path("d"));
  EXPECT_EQ(options.script, std::filesystem::path("s.txt"));
  EXPECT_EQ(options.systemId, 500u);
  EXPECT_EQ(options.remoteType, 2);
  EXPECT_TRUE(options.virtualClock);

  const RunOptions plain = std::get<RunOptions>(parse({"run", "p.tap"}));
  EXPECT_FALSE(plain.disk || plain.script || plain.systemId || plain.virtualClock);
  EXPECT_EQ(plain.remoteType, 1);
}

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
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.reason);
    auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    EXPECT_NE(std::get<UsageError>(parsed).message.find(c.reason), std::string::npos)
        << std::get<UsageError>(parsed).message;
  }
}

TEST(Options, HelpListsEveryKeyName) {
  const std::string help = usageText();
  EXPECT_NE(help.find("ok exit up down red green yellow blue 0 1 2 3 4 5 6 7 8 9"), std::string::npos);
}

}  // namespace
}  // namespace emu::headless
