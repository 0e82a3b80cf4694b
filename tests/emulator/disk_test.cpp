/*
 * Drives the disk calls a plug-in makes against a host folder that stands for the receiver's disk,
 * then checks both what the calls answer and what the host file system holds afterwards. The
 * fixture lays out a small tree, and each test moves the receiver's current folder, which relative
 * names start from, so the order of the ChangeDir calls matters. Complaints collect in a recording
 * sink until a test clears them. The last test leaves the receiver out and works on the open-file
 * table directly, at the edge of what a 32-bit length can hold.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "emulator/services/files.h"
#include "tests/emulator/test_plugins.h"
#include "tests/support/plugin_test.h"

namespace plimbo::test {
namespace {

namespace fs = std::filesystem;

using ::testing::Contains;
using ::testing::HasSubstr;

std::string contents(const fs::path& file) {
  // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
  // proves that the file exists.
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DiskTest : public PluginTest {
 protected:
  DiskTest() {
    fs::create_directories(disk() / "ProgramFiles" / "Settings");
    // Exactly ten bytes: the block-reading test counts on this length.
    std::ofstream(disk() / "ProgramFiles" / "data.bin") << "0123456789";
    receiver().setSink(&heard);
  }
  ~DiskTest() override {
    // The sink is a member of this class and is destroyed before the base fixture, so the receiver
    // has to let go of it first or it would hold a dangling pointer.
    receiver().setSink(nullptr);
    // Removing a folder that does not exist is no error, so tests that make nothing outside need
    // no special case.
    fs::remove_all(outside());
  }
  // A folder beside the disk, on the same file system.
  fs::path outside() const { return disk().parent_path() / (disk().filename().string() + "-outside"); }
  RecordingSink heard;

  std::string folderPath() const {
    const TapFolderInfo* folder = _tapTask[settings().taskIndex].currentFolder;
    // Either pointer may be null; the placeholder then makes the comparison fail with a readable
    // text instead of crashing.
    return folder && folder->folderPath ? folder->folderPath : "(none)";
  }
};

TEST_F(DiskTest, NoNameLeadsOutOfTheRoot) {
  fs::path outside = this->outside();
  fs::create_directories(outside);
  std::ofstream(outside / "secret") << "x";
  fs::create_directory_symlink(outside, disk() / "ProgramFiles" / "link");
  fs::create_directory_symlink(disk() / "ProgramFiles" / "Settings", disk() / "inside");

  // An absolute host path of a file that exists: a lookup that handed the name to the host
  // unchanged would find it.
  std::string hostPath = (outside / "secret").string();
  for (const char* name : {"/..", "../..", "/ProgramFiles/../..", "link", "link/secret",
                           "/ProgramFiles/link/secret", hostPath.c_str()}) {
    // Every name starts from the same folder, whatever the one before did. From here the first
    // step of "../.." reaches the root and the second would leave it.
    TAP_Hdd_ChangeDir("/ProgramFiles");
    EXPECT_EQ(TAP_Hdd_Exist(name), 0u) << name;
    EXPECT_EQ(TAP_Hdd_ChangeDir(name), 0u) << name;
    EXPECT_EQ(TAP_Hdd_Fopen(name), nullptr) << name;
  }
  // The last name was refused too, and a refused change must leave the current folder where it
  // was.
  EXPECT_EQ(receiver().disk().current(), "/ProgramFiles");
  EXPECT_EQ(TAP_Hdd_ChangeDir("/inside"), 1u);  // a link that stays inside is followed
}

TEST_F(DiskTest, NoLinkCarriesACreateOutOfTheDisk) {
  fs::create_directories(outside());
  std::ofstream(outside() / "kept") << "precious";
  fs::path program = disk() / "ProgramFiles";
  // The target does not exist yet, so a create that followed the link would make the file outside,
  // where the check below would find it.
  fs::create_symlink(outside() / "made", program / "dangling");      // to a host path outside
  // The link text counts from the folder that holds the link: one step up is the disk, two are its
  // parent, where the outside folder lies.
  fs::create_symlink("../../" + outside().filename().string() + "/made", program / "climbing");
  // A hard link has no target path to check; only the file's link count shows that it has another
  // name. The two names must share a file system, hence the folder beside the disk.
  fs::create_hard_link(outside() / "kept", program / "linked");     // the same file, two names
  fs::create_symlink(program / "Settings" / "new", program / "inward");  // dangling, but inside

  TAP_Hdd_ChangeDir("/ProgramFiles");
  for (const char* name : {"dangling", "climbing", "linked"}) {
    // Cleared for each name, so that an earlier complaint cannot satisfy the check for a later
    // one.
    heard.logs.clear();
    EXPECT_EQ(TAP_Hdd_Create(name, 0), nullptr) << name;
    EXPECT_THAT(heard.logs, Contains(HasSubstr("TAP_Hdd_Create: cannot create"))) << name;
  }
  EXPECT_FALSE(fs::exists(outside() / "made"));
  EXPECT_EQ(contents(outside() / "kept"), "precious");
  EXPECT_EQ(TAP_Hdd_Fopen("linked"), nullptr);  // nor is it read: where its other name lies is unknown

  TapFile* inward = TAP_Hdd_Create("inward", 0);  // a link that stays inside makes its file
  EXPECT_NE(inward, nullptr);
  TAP_Hdd_Fclose(inward);
  EXPECT_TRUE(fs::is_regular_file(program / "Settings" / "new"));
  std::ofstream(program / "data.bin") << "0123456789";
  TapFile* again = TAP_Hdd_Create("data.bin", 0);  // an existing file is emptied
  TAP_Hdd_Fclose(again);
  EXPECT_EQ(fs::file_size(program / "data.bin"), 0u);
}

TEST_F(DiskTest, OnlyRegularFilesOpenAndNothingWaitsOnAPipe) {
  fs::path program = disk() / "ProgramFiles";
  // A folder with the ending of a sound file: the name alone must not decide what can be opened.
  fs::create_directory(program / "red.wav");
  // A plain open of a pipe for reading blocks until some process opens it for writing, so a
  // missing check here would show as a test that hangs.
  ASSERT_EQ(mkfifo((program / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((program / "blue.wav").c_str(), 0600), 0);
  TAP_Hdd_ChangeDir("/ProgramFiles");
  for (const char* name : {"/", "Settings", "red.wav", "pipe", "blue.wav"}) {
    heard.logs.clear();
    EXPECT_EQ(TAP_Wav_PlayerOpen(name), 0u) << name;
    EXPECT_THAT(heard.logs, Contains(HasSubstr("TAP_Wav_PlayerOpen"))) << name;
    EXPECT_EQ(TAP_Hdd_Fopen(name), nullptr) << name;
    EXPECT_EQ(TAP_Hdd_Create(name, 0), nullptr) << name;
  }
  // The refused create has not replaced the pipe with an ordinary file.
  EXPECT_TRUE(fs::is_fifo(program / "pipe"));
}

TEST_F(DiskTest, FoldersNestFarDeeperThanAHostPathReaches) {
  // 1000 folders whose path from the root is longer than the PC allows a path to be.
  std::string deep;
  // The path grows to 1000 times 7 characters, 7000 in all, past the 4096 Linux accepts in one
  // path. So each folder is made relative to the descriptor of its parent, and the parent is
  // closed only once the child is open.
  int fd = open(disk().c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(mkdirat(fd, "folder", 0700), 0);
    int next = openat(fd, "folder", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    deep += "/folder";
  }
  close(fd);
  EXPECT_EQ(TAP_Hdd_ChangeDir(deep.c_str()), 1u);
  EXPECT_EQ(receiver().disk().current(), deep);
  TapFile* file = TAP_Hdd_Create("bottom.bin", 0);
  ASSERT_NE(file, nullptr);
  TAP_Hdd_Fclose(file);
  // From the bottom folder a relative step must work as well as the full path, which is tried from
  // the root below.
  EXPECT_EQ(TAP_Hdd_ChangeDir(".."), 1u);
  EXPECT_EQ(TAP_Hdd_Exist("folder/bottom.bin"), 1u);
  EXPECT_EQ(TAP_Hdd_ChangeDir("/"), 1u);
  EXPECT_EQ(TAP_Hdd_Exist((deep + "/bottom.bin").c_str()), 1u);
}

TEST_F(DiskTest, OpenFilesStopAtTheReceiversLimitWithAComplaint) {
  TAP_Hdd_ChangeDir("/ProgramFiles");
  std::vector<TapFile*> files;
  // 200 has to stay above the configured limit, or no open would be refused and the complaint
  // would not appear.
  for (int i = 0; i < 200; ++i) files.push_back(TAP_Hdd_Fopen("data.bin"));
  size_t opened = size_t(std::count_if(files.begin(), files.end(), [](TapFile* f) { return f != nullptr; }));
  EXPECT_EQ(opened, settings().maxOpenFiles);
  EXPECT_THAT(heard.logs, Contains(HasSubstr("as many as the receiver keeps")));
  // Closing one file frees its place in the table, so the next open succeeds again.
  TAP_Hdd_Fclose(files[0]);
  TapFile* one = TAP_Hdd_Fopen("data.bin");
  EXPECT_NE(one, nullptr);
  // The receiver's own descriptors are untouched.
  int own = open(disk().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_GE(own, 0);
  close(own);
  for (TapFile* f : files) {
    // Refused opens left null entries, and the first file is already closed.
    if (f && f != files[0]) TAP_Hdd_Fclose(f);
  }
  TAP_Hdd_Fclose(one);
}

TEST_F(DiskTest, ChangeDirFollowsTheReceiversConventionAndTheFolderPath) {
  for (bool successIsZero : {false, true}) {
    settings().changeDirSuccessIsZero = successIsZero;
    // The two conventions are mirror images, so 1 - success is the failure value in both: 0 in the
    // first round, 1 in the second.
    uint32_t success = successIsZero ? 0 : 1;
    EXPECT_EQ(TAP_Hdd_ChangeDir("/ProgramFiles"), success);
    EXPECT_EQ(TAP_Hdd_ChangeDir("Settings"), success);
    EXPECT_EQ(folderPath(), "/mnt/hd/ProgramFiles/Settings");
    EXPECT_EQ(TAP_Hdd_ChangeDir("Missing"), 1 - success);
    EXPECT_EQ(TAP_Hdd_ChangeDir("data.bin"), 1 - success);
    // Neither the missing name nor the file moved the current folder, and the record the plug-in
    // can read agrees.
    EXPECT_EQ(folderPath(), "/mnt/hd/ProgramFiles/Settings");
    EXPECT_EQ(TAP_Hdd_ChangeDir(".."), success);
    EXPECT_EQ(TAP_Hdd_ChangeDir("/"), success);
    // The root keeps its trailing slash, while the deeper folders are recorded without one.
    EXPECT_EQ(folderPath(), "/mnt/hd/");
  }
}

TEST_F(DiskTest, CreateMakesFoldersAndFilesWithRawByteNames) {
  TAP_Hdd_ChangeDir("/ProgramFiles");
  // A lone 0xE9 byte is not valid UTF-8, so any step that decoded the name as such would change or
  // reject it.
  const char* latin1 = "Caf\xE9";
  EXPECT_EQ(TAP_Hdd_Exist(latin1), 0u);
  // With this attribute the call makes a folder and returns null even when it succeeds; only the
  // lookup that follows tells success from failure.
  EXPECT_EQ(TAP_Hdd_Create(latin1, 0xE0), nullptr);
  EXPECT_EQ(TAP_Hdd_Exist(latin1), 1u);
  EXPECT_TRUE(fs::is_directory(disk() / "ProgramFiles" / latin1));
  EXPECT_EQ(TAP_Hdd_ChangeDir(latin1), 1u);
  EXPECT_EQ(folderPath(), "/mnt/hd/ProgramFiles/Caf\xE9");
  // The call log escapes the raw byte and prints the attribute in decimal: 0xE0 is 224.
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
  // Only the bytes of the two counted blocks are compared; the buffer past them is left unchecked.
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  TAP_Hdd_Fclose(file);
  EXPECT_EQ(TAP_Hdd_Fread(buffer, 1, 1, file), 0u);  // closed
  EXPECT_EQ(TAP_Hdd_Fopen("Settings"), nullptr);     // a folder
  EXPECT_EQ(TAP_Hdd_Fopen("absent"), nullptr);
}

TEST_F(DiskTest, FilesMadeByCreateTakeWritesThatReadBack) {
  TAP_Hdd_ChangeDir("/ProgramFiles");
  TapFile* file = TAP_Hdd_Create("score.dat", 0);
  ASSERT_NE(file, nullptr);
  // Two blocks of three bytes take "abcdef" from the text, and the result counts blocks, not
  // bytes.
  EXPECT_EQ(TAP_Hdd_Fwrite("abcdefgh", 3, 2, file), 2u);
  EXPECT_EQ(TAP_Hdd_Fwrite("ij", 2, 1, file), 1u);  // at the file's position, after the first
  EXPECT_EQ(TAP_Hdd_Fwrite("x", 1, 0, file), 0u);   // nothing asked, nothing written
  // Six bytes and then two, seen through the handle while the file is still open.
  EXPECT_EQ(TAP_Hdd_Flen(file), 8u);
  TAP_Hdd_Fclose(file);
  EXPECT_EQ(contents(disk() / "ProgramFiles" / "score.dat"), "abcdefij");

  TapFile* reading = TAP_Hdd_Fopen("score.dat");
  ASSERT_NE(reading, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(TAP_Hdd_Fread(buffer, 8, 1, reading), 1u);
  EXPECT_EQ(std::string(buffer, 8), "abcdefij");
  // A file opened for reading takes no writes, and says so; neither does a closed one.
  EXPECT_EQ(TAP_Hdd_Fwrite("zz", 2, 1, reading), 0u);
  EXPECT_THAT(heard.logs, Contains(HasSubstr("TAP_Hdd_Fwrite: the file is open for reading only")));
  TAP_Hdd_Fclose(reading);
  EXPECT_EQ(TAP_Hdd_Fwrite("zz", 2, 1, reading), 0u);
  EXPECT_THAT(heard.logs, Contains(HasSubstr("TAP_Hdd_Fwrite: not an open file")));
  EXPECT_EQ(contents(disk() / "ProgramFiles" / "score.dat"), "abcdefij");
  // Three writes to the new file and two refused ones: calls that wrote nothing are logged as
  // well.
  EXPECT_EQ(calls("TAP_Hdd_Fwrite").size(), 5u);  // in the call log like every call

  // From a heap block, no more than the block holds: nothing of the memory beyond it.
  TapFile* again = TAP_Hdd_Create("block.dat", 0);
  ASSERT_NE(again, nullptr);
  auto* block = static_cast<char*>(TAP_MemAlloc(8));
  ASSERT_NE(block, nullptr);
  std::memset(block, 'b', 8);
  EXPECT_EQ(TAP_Hdd_Fwrite(block, 16, 1, again), 0u);
  EXPECT_THAT(heard.logs, Contains(HasSubstr("TAP_Hdd_Fwrite: 16 bytes do not fit the 8 bytes left in the heap block")));
  // The room is counted from the pointer given, not from the start of the block: 8 - 4 leaves 4
  // bytes, which this write fills exactly.
  EXPECT_EQ(TAP_Hdd_Fwrite(block + 4, 4, 1, again), 1u);
  TAP_Hdd_Fclose(again);
  TAP_MemFree(block);
  // Four bytes and no more: the refused write put nothing in the file and did not move its
  // position.
  EXPECT_EQ(contents(disk() / "ProgramFiles" / "block.dat"), "bbbb");
}

TEST_F(DiskTest, DeleteRemovesFilesLinksAndEmptyFoldersInsideTheDisk) {
  TAP_Hdd_ChangeDir("/ProgramFiles");
  const fs::path programFiles = disk() / "ProgramFiles";
  // Zero means success here, the opposite of what ChangeDir answers by default.
  EXPECT_EQ(TAP_Hdd_Delete("data.bin"), 0u);
  EXPECT_FALSE(fs::exists(programFiles / "data.bin"));
  EXPECT_NE(TAP_Hdd_Delete("data.bin"), 0u);  // gone: a failure, but nothing to complain of
  EXPECT_TRUE(heard.logs.empty());

  // A link goes, never what it leads to, inside the disk or out.
  fs::create_directories(outside());
  std::ofstream(outside() / "kept.txt") << "kept";
  fs::create_symlink(outside() / "kept.txt", programFiles / "away");
  std::ofstream(programFiles / "Settings" / "inside.txt") << "inside";
  fs::create_symlink("Settings/inside.txt", programFiles / "near");
  EXPECT_EQ(TAP_Hdd_Delete("away"), 0u);
  EXPECT_EQ(TAP_Hdd_Delete("near"), 0u);
  // The status of the link itself is asked for; a plain exists would follow the link and answer
  // for its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(programFiles / "away")));
  EXPECT_EQ(contents(outside() / "kept.txt"), "kept");
  EXPECT_EQ(contents(programFiles / "Settings" / "inside.txt"), "inside");

  // Folders: only empty ones, never the root, the current folder or one that holds it,
  // and no name climbs out.
  EXPECT_NE(TAP_Hdd_Delete("Settings"), 0u);  // not empty
  EXPECT_THAT(heard.logs, Contains(HasSubstr("TAP_Hdd_Delete: cannot remove Settings")));
  EXPECT_EQ(TAP_Hdd_Delete("Settings/inside.txt"), 0u);
  TAP_Hdd_ChangeDir("Settings");
  // The folder is empty by now, so being the current folder is what keeps it.
  EXPECT_NE(TAP_Hdd_Delete("/ProgramFiles/Settings"), 0u);
  EXPECT_NE(TAP_Hdd_Delete("/ProgramFiles"), 0u);
  EXPECT_NE(TAP_Hdd_Delete("/"), 0u);
  // Two steps from the current folder reach the root and the third would climb above it.
  EXPECT_NE(TAP_Hdd_Delete("../../.."), 0u);
  EXPECT_TRUE(fs::is_directory(programFiles / "Settings"));
  // Once the current folder is elsewhere, the same empty folder can go.
  TAP_Hdd_ChangeDir("/");
  EXPECT_EQ(TAP_Hdd_Delete("ProgramFiles/Settings"), 0u);
  EXPECT_FALSE(fs::exists(programFiles / "Settings"));
  EXPECT_TRUE(fs::exists(outside() / "kept.txt"));
}

// What TAP_Hdd_Flen can tell bounds a file: a write that would carry it past 4 GiB writes
// nothing (the file is sparse: its blocks are never written).
TEST(FilesTest, NoWriteGrowsAFilePastWhatItsLengthCanTell) {
  if (sizeof(off_t) < 8) GTEST_SKIP() << "files of this build end at 2 GiB, short of the limit";
  const uint32_t limit = 4;
  emu::Files files(limit);
  // The process number keeps test runs side by side from sharing the file.
  const fs::path file = fs::temp_directory_path() / ("plimbo-files-" + std::to_string(getpid()));
  emu::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  // From this position four bytes would end at 4 GiB + 1, while two end at UINT32_MAX, the largest
  // length 32 bits can tell.
  ASSERT_EQ(lseek(fd.get(), off_t(UINT32_MAX) - 2, SEEK_SET), off_t(UINT32_MAX) - 2);
  emu::Expected<TapFile*> handle = files.add(std::move(fd), true);
  ASSERT_TRUE(handle);
  emu::Expected<uint32_t> tooFar = files.write("abcd", 4, 1, *handle);
  EXPECT_FALSE(tooFar);
  EXPECT_THAT(tooFar.error(), HasSubstr("4 GiB"));
  // This lands at the same position, so the refused write must not have moved it.
  emu::Expected<uint32_t> fits = files.write("ab", 2, 1, *handle);
  ASSERT_TRUE(fits);
  EXPECT_EQ(*fits, 1u);
  EXPECT_EQ(files.length(*handle), std::optional<uint32_t>(UINT32_MAX));
  files.closeAll();
  fs::remove(file);
}

}  // namespace
}  // namespace plimbo::test
