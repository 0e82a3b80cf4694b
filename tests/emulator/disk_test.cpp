#include <fstream>

#include "tests/support/plugin_test.h"

namespace plimbo::test {
namespace {

namespace fs = std::filesystem;

class DiskTest : public PluginTest {
 protected:
  DiskTest() {
    fs::create_directories(disk() / "ProgramFiles" / "Settings");
    std::ofstream(disk() / "ProgramFiles" / "data.bin") << "0123456789";
  }
  std::string folderPath() const {
    const TapFolderInfo* folder = _tapTask[settings().taskIndex].currentFolder;
    return folder && folder->folderPath ? folder->folderPath : "(none)";
  }
};

TEST_F(DiskTest, NoNameLeadsOutOfTheRoot) {
  fs::path outside = disk().parent_path() / (disk().filename().string() + "-outside");
  fs::create_directories(outside);
  std::ofstream(outside / "secret") << "x";
  fs::create_directory_symlink(outside, disk() / "ProgramFiles" / "link");
  fs::create_directory_symlink(disk() / "ProgramFiles" / "Settings", disk() / "inside");

  std::string hostPath = (outside / "secret").string();
  for (const char* name : {"/..", "../..", "/ProgramFiles/../..", "link", "link/secret",
                           "/ProgramFiles/link/secret", hostPath.c_str()}) {
    TAP_Hdd_ChangeDir("/ProgramFiles");
    EXPECT_EQ(TAP_Hdd_Exist(name), 0u) << name;
    EXPECT_EQ(TAP_Hdd_ChangeDir(name), 0u) << name;
    EXPECT_EQ(TAP_Hdd_Fopen(name), nullptr) << name;
  }
  EXPECT_EQ(receiver().disk().current(), "/ProgramFiles");
  EXPECT_EQ(TAP_Hdd_ChangeDir("/inside"), 1u);  // a link that stays inside is followed
  fs::remove_all(outside);
}

TEST_F(DiskTest, ChangeDirFollowsTheReceiversConventionAndTheFolderPath) {
  for (bool successIsZero : {false, true}) {
    settings().changeDirSuccessIsZero = successIsZero;
    uint32_t success = successIsZero ? 0 : 1;
    EXPECT_EQ(TAP_Hdd_ChangeDir("/ProgramFiles"), success);
    EXPECT_EQ(TAP_Hdd_ChangeDir("Settings"), success);
    EXPECT_EQ(folderPath(), "/mnt/hd/ProgramFiles/Settings");
    EXPECT_EQ(TAP_Hdd_ChangeDir("Missing"), 1 - success);
    EXPECT_EQ(TAP_Hdd_ChangeDir("data.bin"), 1 - success);
    EXPECT_EQ(folderPath(), "/mnt/hd/ProgramFiles/Settings");
    EXPECT_EQ(TAP_Hdd_ChangeDir(".."), success);
    EXPECT_EQ(TAP_Hdd_ChangeDir("/"), success);
    EXPECT_EQ(folderPath(), "/mnt/hd/");
  }
}

TEST_F(DiskTest, CreateMakesFoldersAndFilesWithRawByteNames) {
  TAP_Hdd_ChangeDir("/ProgramFiles");
  const char* latin1 = "Caf\xE9";
  EXPECT_EQ(TAP_Hdd_Exist(latin1), 0u);
  EXPECT_EQ(TAP_Hdd_Create(latin1, 0xE0), nullptr);
  EXPECT_EQ(TAP_Hdd_Exist(latin1), 1u);
  EXPECT_TRUE(fs::is_directory(disk() / "ProgramFiles" / latin1));
  EXPECT_EQ(TAP_Hdd_ChangeDir(latin1), 1u);
  EXPECT_EQ(folderPath(), "/mnt/hd/ProgramFiles/Caf\xE9");
  EXPECT_EQ(calls("TAP_Hdd_Create"), std::vector<std::string>{"TAP_Hdd_Create(\"Caf\\xE9\",224)"});

  TapFile* file = TAP_Hdd_Create("new.bin", 0);
  ASSERT_NE(file, nullptr);
  TAP_Hdd_Fclose(file);
  EXPECT_TRUE(fs::is_regular_file(disk() / "ProgramFiles" / latin1 / "new.bin"));
}

TEST_F(DiskTest, FilesReadInWholeBlocks) {
  TAP_Hdd_ChangeDir("/ProgramFiles");
  TapFile* file = TAP_Hdd_Fopen("data.bin");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(TAP_Hdd_Flen(file), 10u);
  char buffer[16] = {};
  EXPECT_EQ(TAP_Hdd_Fread(buffer, 4, 3, file), 2u);  // 8 of 10 bytes make two whole blocks
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  TAP_Hdd_Fclose(file);
  EXPECT_EQ(TAP_Hdd_Fread(buffer, 1, 1, file), 0u);  // closed
  EXPECT_EQ(TAP_Hdd_Fopen("Settings"), nullptr);     // a folder
  EXPECT_EQ(TAP_Hdd_Fopen("absent"), nullptr);
}

}  // namespace
}  // namespace plimbo::test
