/*
 * Checks parseScript, which turns script text and a remote type into either a Script of commands
 * or a ScriptError. Tables of one-line scripts cover accepted and rejected input, and longer texts
 * cover line numbering and scripts with no commands. Each test first asserts which alternative
 * came back, because std::get on the wrong one throws.
 */
#include "emulator/frontends/common/script.h"

#include <gtest/gtest.h>

namespace emu::frontends {
namespace {

using Action = decltype(Command::action);

struct GoodLine {
  const char* text;
  int remoteType;
  Action action;
};

TEST(Script, ReadsEachCommand) {
  // Command words are lower case, but key names and the .png ending match in either case. The
  // remote type matters for names: 0x1003F is red on type 1 and up on type 2, so a mixed-up table
  // would still yield a valid but wrong key. Codes given in hex pass through unchanged.
  const GoodLine cases[] = {
      {"key ok", 1, KeyCommand{0x1001E}},
      {"key exit", 1, KeyCommand{0x10017}},
      {"key 7", 1, KeyCommand{0x10007}},
      {"key RED", 1, KeyCommand{0x1003F}},
      {"  key\tgreen  ", 1, KeyCommand{0x10024}},
      // A type-2 remote sends other codes for the colour and arrow buttons only.
      {"key red", 2, KeyCommand{0x10047}},
      {"key blue", 2, KeyCommand{0x1004A}},
      {"key up", 2, KeyCommand{0x1003F}},
      {"key down", 2, KeyCommand{0x10024}},
      {"key ok", 2, KeyCommand{0x1001E}},
      {"key 0x1001e", 1, KeyCommand{0x1001E}},
      {"key 0XFFFFFFFF", 2, KeyCommand{0xFFFFFFFF}},
      {"wait 0", 1, WaitCommand{0}},
      {"wait 4294967295", 1, WaitCommand{4294967295u}},
      {"shot build/demo/idle.png # the board at rest", 1, ShotCommand{"build/demo/idle.png"}},
      {"shot /tmp/x.PNG", 1, ShotCommand{"/tmp/x.PNG"}},
      {"quit", 1, QuitCommand{}},
  };
  for (const GoodLine& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parseScript(c.text, c.remoteType);
    // The streamed message is evaluated only on failure, when the result should hold a
    // ScriptError, so the std::get there does not throw on success.
    ASSERT_TRUE(std::holds_alternative<Script>(parsed)) << std::get<ScriptError>(parsed).message;
    const Script& script = std::get<Script>(parsed);
    ASSERT_EQ(script.size(), 1u);
    EXPECT_EQ(script[0].line, 1);
    EXPECT_EQ(script[0].action, c.action);
  }
}

TEST(Script, RejectsBadLinesWithTheirReason) {
  struct BadLine {
    const char* text;
    const char* reason;
  };
  // Numeric rows sit just past the 32-bit limit: 4294967296 is one more than the largest accepted
  // wait. A bare "0x" has no digits and is treated as a key name, while "0x1g" is a malformed
  // code. A shot path needs something before ".png".
  const BadLine cases[] = {
      {"press ok", "unknown command 'press'"},
      {"Key ok", "unknown command 'Key'"},
      {"key", "'key' takes one argument"},
      {"key ok exit", "'key' takes one argument"},
      {"key okay", "unknown key 'okay'"},
      {"key 10", "unknown key '10'"},
      {"key 0x", "unknown key '0x'"},
      {"key 0x1g", "bad key code '0x1g'"},
      {"key 0x100000000", "bad key code"},
      {"wait", "'wait' takes one argument"},
      {"wait -1", "bad tick count '-1'"},
      {"wait 10s", "bad tick count '10s'"},
      {"wait 4294967296", "bad tick count"},
      {"shot", "'shot' takes one argument"},
      {"shot screen.bmp", "does not end in .png"},
      {"shot .png", "does not end in .png"},
      {"quit now", "'quit' takes no arguments"},
  };
  // A word of a damaged or foreign file is shown cut short.
  const std::string longWord(5000, 'z');
  // Only the first 60 of the 5000 bytes are quoted, followed by the full length.
  auto longLine = parseScript("key " + longWord, 1);
  ASSERT_TRUE(std::holds_alternative<ScriptError>(longLine));
  EXPECT_EQ(std::get<ScriptError>(longLine).message, "unknown key '" + longWord.substr(0, 60) + "...' (5000 bytes)");
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parseScript(c.text, 1);
    ASSERT_TRUE(std::holds_alternative<ScriptError>(parsed));
    EXPECT_EQ(std::get<ScriptError>(parsed).line, 1);
    // A substring match lets a row give just part of the message.
    EXPECT_NE(std::get<ScriptError>(parsed).message.find(c.reason), std::string::npos)
        << std::get<ScriptError>(parsed).message;
  }
}

TEST(Script, CountsLinesPastBlanksAndComments) {
  const char* text =
      "# start a game\n"
      "\n"
      "key ok\r\n"
      "   # indented comment\n"
      "wait 50\n"
      "shot a.png";  // no newline at the end
  auto parsed = parseScript(text, 1);
  ASSERT_TRUE(std::holds_alternative<Script>(parsed));
  const Script& script = std::get<Script>(parsed);
  ASSERT_EQ(script.size(), 3u);
  EXPECT_EQ(script[0].line, 3);
  EXPECT_EQ(script[0].action, Action{KeyCommand{0x1001E}});
  EXPECT_EQ(script[1].line, 5);
  EXPECT_EQ(script[2].line, 6);
  EXPECT_EQ(script[2].action, Action{ShotCommand{"a.png"}});

  // One bad line turns the whole result into an error, despite the valid commands around it.
  auto bad = parseScript("key ok\n\n# fine so far\nwait x\nquit\n", 1);
  ASSERT_TRUE(std::holds_alternative<ScriptError>(bad));
  EXPECT_EQ(std::get<ScriptError>(bad).line, 4);
}

TEST(Script, EmptyScriptHasNoCommands) {
  auto parsed = parseScript("\n# nothing\n\n", 1);
  ASSERT_TRUE(std::holds_alternative<Script>(parsed));
  EXPECT_TRUE(std::get<Script>(parsed).empty());
}

}  // namespace
}  // namespace emu::frontends
