// The current folder read from the firmware's task table, the stack of saved folders,
// and the search for a file among the plug-in folders.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "emulator/services/firmware_tables.h"
#include "tests/support/plugin_test.h"

namespace plimbo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using FolderRecords = char[16][200];

// Tests call loadIn first: the start folder is a setting that has to be in place before load(),
// and the pointers lead into the plug-in loaded there. A push reads the folder through the
// firmware's task table, whereas current() asks the emulated disk.
class FolderStackTest : public PluginTest {
 protected:
  void loadIn(const std::string& startFolder) {
    std::filesystem::create_directories(disk() / startFolder.substr(1));
    settings().startFolder = startFolder;
    load();
    getCurrentDir = sym<int32_t(char*)>("HDD_TAP_GetCurrentDir");
    push = sym<int32_t()>("HDD_TAP_PushDir");
    pop = sym<int32_t()>("HDD_TAP_PopDir");
    locate = sym<int32_t(const char*, const char*)>("INILocateFile");
    stack = sym<FolderRecords>("TAPDirStack");
    depth = sym<int32_t>("TAPDirStackDepth");
    ASSERT_TRUE(getCurrentDir && push && pop && locate && stack && depth);
    clearLog();
  }

  std::string current() { return receiver().disk().current(); }
  // A reference into the firmware's table, so that a test can swap the folder record the plug-in
  // reads.
  TapTaskEntry& task() const { return _tapTask[settings().taskIndex]; }

  int32_t (*getCurrentDir)(char*) = nullptr;
  int32_t (*push)() = nullptr;
  int32_t (*pop)() = nullptr;
  int32_t (*locate)(const char*, const char*) = nullptr;
  FolderRecords* stack = nullptr;
  // Index of the top entry: -1 when empty, 0 after one push, 15 when all sixteen are taken.
  int32_t* depth = nullptr;
};

TEST_F(FolderStackTest, SixteenFoldersAreSavedAndTheSeventeenthRefused) {
  loadIn("/ProgramFiles");
  EXPECT_EQ(*depth, -1);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(push(), 1) << i;
    EXPECT_EQ(*depth, i);
  }
  // Entry 15 is the top after sixteen pushes; the four bytes include the closing zero, and the
  // mark shows whether the refused push overwrites it.
  std::memcpy((*stack)[15], "top", 4);
  EXPECT_EQ(push(), 0);
  EXPECT_EQ(*depth, 15);
  EXPECT_STREQ((*stack)[15], "top") << "the refused push touched no entry";
}

TEST_F(FolderStackTest, APopReturnsToTheFolderOfThePushAndAnEmptyStackGivesNothing) {
  loadIn("/ProgramFiles");
  std::filesystem::create_directories(disk() / "Elsewhere");
  EXPECT_EQ(pop(), 0);
  EXPECT_EQ(*depth, -1);
  EXPECT_THAT(calls("TAP_Hdd_ChangeDir"), IsEmpty());

  ASSERT_EQ(push(), 1);
  EXPECT_STREQ((*stack)[0], "/ProgramFiles") << "the firmware's prefix is dropped";
  // Without a move in between, a pop that changed no folder would go unnoticed.
  TAP_Hdd_ChangeDir("/Elsewhere");
  ASSERT_EQ(current(), "/Elsewhere");
  EXPECT_EQ(pop(), 1);
  EXPECT_EQ(*depth, -1);
  EXPECT_EQ(current(), "/ProgramFiles");
}

// What HDD_TAP_GetCurrentDir copies from the firmware's folder record, and what a push
// then holds.
TEST_F(FolderStackTest, TheFolderRecordDecidesWhatIsSaved) {
  loadIn("/ProgramFiles");
  const std::string fits = "/" + std::string(198, 'f');      // 199 characters
  const std::string tooLong = "/" + std::string(199, 'l');  // 200 characters
  const std::string settingsPath = "/mnt/hd/ProgramFiles/Settings";
  // The seven characters of /mnt/hd do not count against the limit: this path has 206, yet the 199
  // left after stripping fit 200 bytes with the zero. The strings have names because the cases
  // keep bare pointers into them.
  const std::string fitsPath = "/mnt/hd" + fits;
  const std::string tooLongPath = "/mnt/hd" + tooLong;
  const struct {
    const char* what;
    const char* folderPath;  // the record's path; null: no path
    bool record;             // the task has a folder record
    int32_t result;
    std::string copied;  // what the buffer holds afterwards (it held "old")
    int32_t pushed;
  } cases[] = {
      {"prefix stripped", settingsPath.c_str(), true, 0, "/ProgramFiles/Settings", 1},
      {"199 characters", fitsPath.c_str(), true, 0, fits, 1},
      {"200 characters: saved as none", tooLongPath.c_str(), true, 0, "", 1},
      {"no path", nullptr, true, 0, "old", 1},
      {"no folder record", nullptr, false, 0, "old", 1},
      {"shorter than the prefix", "/mnt", true, 0, "old", 1},
  };
  // The folder record below is local to the test, so the receiver's own must be back in the table
  // before the test ends.
  TapFolderInfo* const receiversRecord = task().currentFolder;
  TapFolderInfo folder{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folder.folderPath = c.folderPath;
    task().currentFolder = c.record ? &folder : nullptr;
    char buffer[200] = "old";
    EXPECT_EQ(getCurrentDir(buffer), c.result);
    EXPECT_EQ(std::string(buffer), c.copied);
    EXPECT_EQ(getCurrentDir(nullptr), 0);

    // Entry and depth are reset for each case. In the rows where nothing is copied the push still
    // succeeds and the entry keeps its old text.
    std::memcpy((*stack)[0], "old", 4);
    *depth = -1;
    EXPECT_EQ(push(), c.pushed);
    EXPECT_EQ(*depth, c.pushed - 1);
    EXPECT_EQ(std::string((*stack)[0]), c.copied);
  }
  task().currentFolder = receiversRecord;
}

TEST_F(FolderStackTest, WithoutTheTaskTableNothingIsRead) {
  settings().hideTapTask = true;
  loadIn("/ProgramFiles");
  char buffer[200] = "old";
  // A missing table is an error, unlike a missing record: the result is -3, the buffer is emptied,
  // and the push is refused with the depth unchanged.
  EXPECT_EQ(getCurrentDir(buffer), -3);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(push(), 0);
  EXPECT_EQ(*depth, -1);
}

// Where the file lies and the folder that the search leaves current; it starts in /Start.
struct LocateCase {
  const char* name;
  std::vector<std::string> holding;  // folders that hold "x.ini"
  std::vector<std::string> folders;  // further folders on the disk
  const char* subfolder;
  // 0 not found, 2 the start folder, 3 the subfolder of Settings, 4 /ProgramFiles/Settings, 5
  // /ProgramFiles.
  int32_t result;
  const char* current;
};
// The start folder wins over the rest; after it the deepest plug-in folder holding the file is
// taken, so a file in both /ProgramFiles and its Settings gives 4. When nothing is found the start
// folder is current again.
const LocateCase kLocateCases[] = {
    {"Nowhere", {}, {"/ProgramFiles/Settings"}, nullptr, 0, "/Start"},
    {"InTheStartFolder", {"/Start", "/ProgramFiles"}, {}, nullptr, 2, "/Start"},
    {"InProgramFilesWithoutSettings", {"/ProgramFiles"}, {}, nullptr, 5, "/ProgramFiles"},
    {"InProgramFilesAndSettings", {"/ProgramFiles", "/ProgramFiles/Settings"}, {}, nullptr, 4,
     "/ProgramFiles/Settings"},
    {"InTheSubfolder", {"/ProgramFiles/Settings", "/ProgramFiles/Settings/Sub"}, {}, "Sub", 3,
     "/ProgramFiles/Settings/Sub"},
    {"NotInTheSubfolder", {"/ProgramFiles/Settings"}, {"/ProgramFiles/Settings/Sub"}, "Sub", 4,
     "/ProgramFiles/Settings"},
    {"AMissingSubfolder", {"/ProgramFiles"}, {"/ProgramFiles/Settings"}, "Sub", 5, "/ProgramFiles"},
    {"AnAbsoluteSubfolderCountsAsNone", {"/ProgramFiles/Settings/Sub"}, {}, "/ProgramFiles/Settings/Sub", 0,
     "/Start"},
    {"AnEmptySubfolderCountsAsNone", {"/ProgramFiles/Settings"}, {}, "", 4, "/ProgramFiles/Settings"},
};

class LocateFile : public FolderStackTest, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(LocateFile, FindsTheDeepestPluginFolderAndStaysThere) {
  const LocateCase& c = GetParam();
  for (const std::string& folder : c.folders) std::filesystem::create_directories(disk() / folder.substr(1));
  for (const std::string& folder : c.holding) writeDiskFile(folder.substr(1) + "/x.ini", "");
  loadIn("/Start");
  EXPECT_EQ(locate("x.ini", c.subfolder), c.result);
  EXPECT_EQ(current(), c.current);
  if (c.result == 2) {
    EXPECT_THAT(calls("TAP_Hdd_ChangeDir"), IsEmpty());
    EXPECT_THAT(calls("dl"), IsEmpty()) << "the current folder is not even read";
  }
  EXPECT_EQ(*depth, -1) << "the search leaves the stack alone";
}

// The row's name ends the test's name, as in
// File/LocateFile.FindsTheDeepestPluginFolderAndStaysThere/Nowhere, so names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(File, LocateFile, ::testing::ValuesIn(kLocateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderStackTest, LocateFileWithoutANameFindsNothingAndStays) {
  loadIn("/Start");
  EXPECT_EQ(locate(nullptr, "Sub"), 0);
  // The empty log shows that a null name is turned away before a folder is read or entered.
  EXPECT_THAT(calls(), IsEmpty());
}

}  // namespace
}  // namespace plimbo::test
