// Folder changes on receivers of either success convention, the UTF-8 retry and its
// buffer, and the conversion itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/plugin_test.h"

namespace plimbo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These tests load the plug-in on an emulated receiver that reports a successful folder change as
// 0 or as 1, then call the plug-in's HDD_ChangeDir and its two conversion functions directly.
// Folder changes are judged by the plug-in's 1 or 0, by the TAP_Hdd_ChangeDir calls logged, and in
// some tests by the path in the firmware's task table. A test calls loadOn before it uses
// changeDir; the conversion tests need only load(). Logs are cleared just before the call under
// test, because the first change adds a receiver call of its own.
class ChangeDirTest : public PluginTest {
 protected:
  // Loads the plug-in without starting it, so the first folder change is the test's.
  void loadOn(bool successIsZero) {
    settings().changeDirSuccessIsZero = successIsZero;
    std::filesystem::create_directories(disk() / "ProgramFiles" / "Settings");
    load();
    changeDir = sym<int32_t(const char*)>("HDD_ChangeDir");
    ASSERT_NE(changeDir, nullptr);
  }

  // Gives the path as the firmware keeps it, with the "/mnt/hd" in front that the receiver calls
  // do not carry. A task without a folder record or without a path gives "".
  std::string currentFolder() const {
    auto* table = sym<TapTaskEntry*()>("FIS_vTAPTable");
    const TapTaskEntry& task = table()[settings().taskIndex];
    return task.currentFolder && task.currentFolder->folderPath ? task.currentFolder->folderPath : "";
  }

  int32_t (*changeDir)(const char*) = nullptr;
};

class EitherConvention : public ChangeDirTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EitherConvention, TheFirstChangeLearnsTheSuccessValueFromProgramFiles) {
  loadOn(GetParam());
  clearLog();
  // The plug-in goes to /ProgramFiles first and then to the folder asked for, hence two receiver
  // calls for one change. The result is 1 under both conventions, so callers never see the
  // receiver's own value.
  EXPECT_EQ(changeDir("Settings"), 1);
  EXPECT_THAT(calls("TAP_Hdd_ChangeDir"),
              ElementsAre("TAP_Hdd_ChangeDir(\"/ProgramFiles\")", "TAP_Hdd_ChangeDir(\"Settings\")"));
  EXPECT_EQ(currentFolder(), "/mnt/hd/ProgramFiles/Settings");

  clearLog();
  // The success value is known by now, so one request makes one receiver call.
  EXPECT_EQ(changeDir("/ProgramFiles"), 1);
  EXPECT_THAT(calls("TAP_Hdd_ChangeDir"), ElementsAre("TAP_Hdd_ChangeDir(\"/ProgramFiles\")"));

  clearLog();
  EXPECT_EQ(changeDir("Missing"), 0);
  EXPECT_THAT(calls("TAP_Hdd_ChangeDir"),
              ElementsAre("TAP_Hdd_ChangeDir(\"Missing\")", "TAP_Hdd_ChangeDir(\"Missing\")"))
      << "an ASCII name is asked for twice";
}

// The parameter goes to changeDirSuccessIsZero, so false gives the test named One and true the one
// named Zero.
INSTANTIATE_TEST_SUITE_P(SuccessIs, EitherConvention, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Zero" : "One"; });

TEST_F(ChangeDirTest, AnEightBitNameIsRetriedInUtf8) {
  loadOn(false);
  // The disk holds the name in UTF-8 (C3 A9) while the test asks with the single byte E9, so the
  // first try must fail and only the converted name can match.
  std::filesystem::create_directories(disk() / "ProgramFiles" / "Caf\xC3\xA9");
  // This change uses up the extra first call to /ProgramFiles; without it that call would show up
  // in the log checked below.
  EXPECT_EQ(changeDir("/ProgramFiles"), 1);
  clearLog();
  EXPECT_EQ(changeDir("Caf\xE9"), 1);
  EXPECT_THAT(calls("TAP_Hdd_ChangeDir"),
              ElementsAre("TAP_Hdd_ChangeDir(\"Caf\\xE9\")", "TAP_Hdd_ChangeDir(\"Caf\\xC3\\xA9\")"));
  EXPECT_EQ(currentFolder(), "/mnt/hd/ProgramFiles/Caf\xC3\xA9");
}

// The retry's buffer holds 255 bytes and the terminator: a longer converted name is
// not tried again.
TEST_F(ChangeDirTest, ANameWhoseConversionDoesNotFitIsNotRetried) {
  // None of these folders exists, so each change fails and the number of receiver calls tells
  // whether a retry took place. An ASCII byte converts to one byte and E9 to two: 127 of them and
  // an "a" make 255 and fit, while 127 and "ab", or 128 alone, make 256 and do not.
  const struct {
    std::string name;
    size_t receiverCalls;
  } cases[] = {
      {std::string(255, 'a'), 2},
      {std::string(256, 'a'), 1},
      {std::string(127, '\xE9'), 2},
      {std::string(127, '\xE9') + "a", 2},
      {std::string(127, '\xE9') + "ab", 1},
      {std::string(128, '\xE9'), 1},
      {std::string(400, '\xE9'), 1},
  };
  loadOn(false);
  EXPECT_EQ(changeDir("/ProgramFiles"), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    clearLog();
    EXPECT_EQ(changeDir(c.name.c_str()), 0);
    EXPECT_EQ(calls("TAP_Hdd_ChangeDir").size(), c.receiverCalls);
  }
  clearLog();
  EXPECT_EQ(changeDir(nullptr), 0);
  EXPECT_THAT(calls("TAP_Hdd_ChangeDir"), IsEmpty()) << "no name, no change";
}

TEST_F(ChangeDirTest, CharToUtf8GivesTheTwoBytesOfEachUpperCharacter) {
  load();
  auto* charToUtf8 = sym<uint32_t(const char*)>("CharToUTF8");
  ASSERT_NE(charToUtf8, nullptr);
  // The first UTF-8 byte stands in the higher half of the value. For E9 the top two bits give C0 +
  // 3 = C3 and the low six give 80 + 29 = A9, so the result is C3A9. Bytes below 80 come back
  // unchanged.
  const struct {
    uint8_t byte;
    uint32_t utf8;
  } cases[] = {{0x00, 0x0000}, {0x41, 0x0041}, {0x7F, 0x007F}, {0x80, 0xC280},
               {0xBF, 0xC2BF}, {0xC0, 0xC380}, {0xE9, 0xC3A9}, {0xFF, 0xC3BF}};
  for (const auto& c : cases) {
    // Only one character lies behind this pointer, with no terminator after it.
    const char ch = static_cast<char>(c.byte);
    EXPECT_EQ(charToUtf8(&ch), c.utf8) << int(c.byte);
  }
  EXPECT_EQ(charToUtf8(nullptr), 0u);
}

TEST_F(ChangeDirTest, StrToUtf8WritesTheConvertedNameAndATerminator) {
  load();
  auto* strToUtf8 = sym<void(const char*, char*)>("StrToUTF8");
  ASSERT_NE(strToUtf8, nullptr);
  const struct {
    std::string source;
    std::string written;  // including the terminator
  } cases[] = {
      {"", std::string(1, '\0')},
      {"Settings", std::string("Settings") + '\0'},
      {"Caf\xE9", std::string("Caf\xC3\xA9") + '\0'},
      {"\x80\xFF/x", std::string("\xC2\x80\xC3\xBF/x") + '\0'},
  };
  for (const auto& c : cases) {
    // The filler shows where writing stops: "Settings" and its zero take 9 bytes, so the other 7
    // must still be 55.
    std::string buffer(16, '\x55');
    strToUtf8(c.source.c_str(), buffer.data());
    EXPECT_EQ(buffer.substr(0, c.written.size()), c.written);
    EXPECT_EQ(buffer.substr(c.written.size()), std::string(16 - c.written.size(), '\x55'))
        << "nothing past the terminator";
  }
  // Either pointer may be null: without a source the target keeps its bytes, and without a target
  // the call simply returns.
  std::string untouched(4, '\x55');
  strToUtf8(nullptr, untouched.data());
  strToUtf8("abc", nullptr);
  EXPECT_EQ(untouched, std::string(4, '\x55'));
  EXPECT_THAT(calls(), IsEmpty()) << "pure conversion";
}

}  // namespace
}  // namespace plimbo::test
