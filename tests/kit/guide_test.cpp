// The guide's table of interface calls is the interface the receiver implements: the
// same calls in the same order as its list, and as `receiver-emu --list-calls` prints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/api/interface_names.h"
#include "emulator/frontends/headless/plugin_check.h"

namespace {

using ::testing::HasSubstr;

std::vector<std::string> interfaceCalls() {
  return {
#define KIT_CALL_NAME(name) #name,
      EMU_INTERFACE_FUNCTIONS(KIT_CALL_NAME)
#undef KIT_CALL_NAME
  };
}

// The first cells of the table whose header row begins "| Call |".
std::vector<std::string> guideTable() {
  std::ifstream in(GUIDE_FILE);
  std::vector<std::string> calls;
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("| Call |")) {
      inTable = true;
      continue;
    }
    if (!inTable || line.starts_with("|---")) continue;
    if (!line.starts_with("| `")) break;
    const size_t end = line.find('`', 3);
    calls.push_back(line.substr(3, end - 3));
  }
  return calls;
}

TEST(Guide, TablesEveryInterfaceCallInTheInterfacesOrder) {
  EXPECT_EQ(guideTable(), interfaceCalls());
}

TEST(Guide, ListCallsPrintsTheInterface) {
  std::ostringstream out;
  emu::headless::listCalls(out);
  std::string expected;
  for (const std::string& call : interfaceCalls()) expected += call + "\n";
  EXPECT_EQ(out.str(), expected);
}

// The loader's reasons for the common mistakes each come with their advice.
TEST(CheckHints, NameTheFixForTheCommonMistakes) {
  struct Case {
    const char* reason;
    const char* advice;
  } cases[] = {
      {"asks for an executable stack", "-nostdlib"},
      {"symbol versions, which a plug-in for the receiver is linked without", "linked with the C library"},
      {"built for machine 8, not x86-64", "32-bit little-endian MIPS"},
      {"no ._tap_header section: not a TAP", "TAP_IDENTITY_BLOCK"},
      {"not a shared object", "-shared -fPIC"},
      {"relocations of its code, which no plug-in needs", "-fPIC"},
      {"thread-local storage, which no plug-in has", "thread-local"},
      {"no entry point __TAP_Init_", "extern \"C\""},
      {"it needs the shared library libc.so.6, which a receiver does not have", "-nostdlib"},
      {"it calls TAP_Osd_Ctrl, which this receiver does not implement", "--list-calls"},
  };
  for (const Case& c : cases) EXPECT_THAT(emu::headless::hintFor(c.reason), HasSubstr(c.advice)) << c.reason;
  EXPECT_EQ(emu::headless::hintFor("a symbol hash chain runs in a circle"), "");
}

}  // namespace
