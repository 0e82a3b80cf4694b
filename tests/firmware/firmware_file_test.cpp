// The firmware description file: read once and held, checked, and the start-up gate on
// its date.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "firmware/fis.h"
#include "tests/support/plugin_test.h"

namespace plimbo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

// Relative to the disk root, without a leading slash: joining an absolute path onto the root would
// throw the root away.
constexpr const char* kSettingsFile = "ProgramFiles/Settings/FirmwareTMS.dat";

// Every file and folder below `root` with its contents.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // A folder gets a fixed marker in place of contents, so an empty folder that appears or
    // vanishes changes the map too.
    std::string bytes = "<folder>";
    if (!entry.is_directory()) {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    entries[fs::relative(entry.path(), root).string()] = bytes;
  }
  return entries;
}

std::string Dated(uint16_t year, uint8_t month, uint8_t day, std::vector<firmware_dat::Model> models = {{22010, 1}}) {
  return firmware_dat::bytes({year, month, day, std::move(models)});
}

// Tests of the reader call loadPlugin first, since both pointers lead into the loaded plug-in and
// have to be looked up again after an unload. The gate tests go through start() instead.
class FirmwareFileTest : public PluginTest {
 protected:
  void loadPlugin() {
    load();
    loadFile = sym<int32_t(FirmwareDatHeader**, FirmwareDatEntry**, uint8_t**)>("LoadFirmwareDat");
    depth = sym<int32_t>("TAPDirStackDepth");
    ASSERT_TRUE(loadFile && depth);
    clearLog();
  }

  // Gives 1 for a usable file and 0 otherwise. Each of the three out-pointers may be null when the
  // caller does not want that part.
  int32_t (*loadFile)(FirmwareDatHeader**, FirmwareDatEntry**, uint8_t**) = nullptr;
  // Index of the top saved folder, -1 when the stack is empty. A load must pop what it pushed, so
  // the tests expect -1 after it.
  int32_t* depth = nullptr;
};

// The dates sit around the limit so that year, month and day cannot be judged separately: 1
// December 2010 starts although its day is below 18, and 31 October 2010 is refused although its
// day is above. 1 January 2011 does the same for month and day against the year.
TEST_F(FirmwareFileTest, TheGateLetsFilesFrom18November2010Start) {
  const struct {
    uint16_t year;
    uint8_t month, day;
    int32_t started;
  } cases[] = {
      {2010, 11, 17, 0}, {2010, 11, 18, 1}, {2010, 12, 1, 1}, {2010, 10, 31, 0}, {2011, 1, 1, 1}, {2009, 12, 31, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    installDefaultDisk();
    writeDiskFile(kSettingsFile, Dated(c.year, c.month, c.day));
    clearLog();
    EXPECT_EQ(start(), c.started);
    EXPECT_EQ(calls("TAP_Exit(").size(), c.started == 1 ? 0u : 1u);
    EXPECT_EQ(calls("TAP_Osd_Create").size(), c.started == 1 ? 1u : 0u);
    EXPECT_EQ(exited(), c.started == 0);
    if (receiver().running()) receiver().unload();
  }
}

TEST_F(FirmwareFileTest, WithoutTheFileNothingOfTheStartUpRuns) {
  installDefaultDisk();
  fs::remove(disk() / kSettingsFile);
  fs::remove_all(disk() / "ProgramFiles/Settings/Plimbo");  // a start would make it again
  settings().startFolder = "/ProgramFiles/Settings";
  // Taken after the deletions and before the start, so a file or folder that the start-up made,
  // removed or rewrote would make the second snapshot differ.
  const auto before = Snapshot(disk());
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(exited());
  for (const char* step : {"TAP_Channel_GetCurrent", "TAP_Hdd_Create", "TAP_Wav_PlayerOpen", "TAP_Osd_Create"}) {
    EXPECT_THAT(calls(step), IsEmpty()) << step;
  }
  EXPECT_THAT(calls("TAP_Exit("), ElementsAre("TAP_Exit()"));
  EXPECT_EQ(receiver().disk().current(), "/ProgramFiles/Settings") << "the folder as found";
  EXPECT_EQ(Snapshot(disk()), before);
}

// A start folder whose path is too long to save (200 characters after the firmware's
// prefix) is saved as none, as for a task without a folder record: the gate finds the
// file all the same, its pop enters no folder, and the game starts.
TEST_F(FirmwareFileTest, AStartFolderTooLongToSaveStillStartsTheGame) {
  installDefaultDisk();
  // 1 + 99 + 1 + 99 = 200 characters, one more than fits a 200-byte stack entry beside its closing
  // zero.
  const std::string deep = "/" + std::string(99, 'd') + "/" + std::string(99, 'e');
  ASSERT_EQ(deep.size(), 200u);
  fs::create_directories(disk() / deep.substr(1));
  settings().startFolder = deep;
  EXPECT_EQ(start(), 1);
  EXPECT_FALSE(exited());
  EXPECT_EQ(*sym<int32_t>("TAPDirStackDepth"), -1);
  EXPECT_STREQ(sym<char>("TAPDirStack"), "") << "saved as none";
  // The search's return to where it found the file, then the pop of nothing, which stays.
  const auto changes = calls("TAP_Hdd_ChangeDir");
  const auto back = std::find(changes.begin(), changes.end(), "TAP_Hdd_ChangeDir(\"/ProgramFiles/Settings\")");
  // Both checks are fatal because back[1] below reads the entry after the match, which has to
  // exist.
  ASSERT_NE(back, changes.end());
  ASSERT_NE(back + 1, changes.end());
  EXPECT_EQ(back[1], "TAP_Hdd_ChangeDir(\"\")");
  EXPECT_EQ(receiver().disk().current(), "/ProgramFiles/Settings/Plimbo") << "the game's own folders followed";
  EXPECT_EQ(calls("TAP_Wav_PlayerOpen").size(), 6u);
  EXPECT_THAT(heard.logs, IsEmpty());
}

// Each kind of unusable file, found in /ProgramFiles while /ProgramFiles/Settings is
// current: nothing is held and the folder is back.
TEST_F(FirmwareFileTest, AnUnusableFileIsReleasedAndTheFolderRestored) {
  // Two records make 20 + 2 * 348 = 716 bytes.
  const std::string good = Dated(2012, 4, 24, {{22010, 1}, {22020, 2}});
  std::string swapped = good;
  swapped.replace(0, 4, "\x12\x34\x56\x78");
  std::string reserved = good;
  reserved[8] = 1;
  // One byte short: 715 bytes, while the count still promises two records ending at 716.
  std::string missingRecord = good.substr(0, good.size() - 1);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"byte-swapped magic", swapped},
      {"reserved 1", reserved},
      {"shorter than its header", good.substr(0, 19)},
      {"empty", ""},
      {"fewer records than promised", missingRecord},
      {"a count past the end", [&] {
         std::string bytes = good;
         // The count becomes 0xFFFFFFFF. Taken as a signed number it is -1, and 20 - 348 = -328
         // would seem to fit into 716 bytes, so this row catches a size check done in signed
         // 32-bit arithmetic.
         bytes.replace(12, 4, "\xFF\xFF\xFF\xFF");
         return bytes;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeDiskFile("ProgramFiles/FirmwareTMS.dat", c.bytes);
    fs::create_directories(disk() / "ProgramFiles/Settings");
    settings().startFolder = "/ProgramFiles/Settings";
    loadPlugin();
    FirmwareDatHeader* header = nullptr;
    FirmwareDatEntry* entries = nullptr;
    EXPECT_EQ(loadFile(&header, &entries, nullptr), 0);
    EXPECT_EQ(header, nullptr);
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(receiver().memory().liveBlocks(), 0u);
    EXPECT_EQ(receiver().disk().current(), "/ProgramFiles/Settings");
    EXPECT_EQ(*depth, -1);
    EXPECT_EQ(calls("TAP_Hdd_Fopen").size(), 1u);
    clearLog();
    EXPECT_EQ(loadFile(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(calls("TAP_Hdd_Fopen").size(), 1u) << "a failed load leaves nothing held: the disk is read again";
    receiver().unload();
  }
}

// The file is sized, a block of that size is allocated, and its length is asked for again
// before the read: a file that grew or shrank in between is not read into the block.
// What the receiver allocates the block with changes the file on the disk in between.
void* (*realAlloc)(uint32_t) = nullptr;
// TAP_MemAlloc is a plain function pointer with no room for context, so its replacement finds the
// file and the new contents in these globals.
fs::path changedFile;
std::string changedTo;
void* AllocAndChangeTheFile(uint32_t size) {
  // The stream is a temporary, closed at the end of this statement, so the new length is on the
  // disk before the reader gets its block and asks again.
  std::ofstream(changedFile, std::ios::binary | std::ios::trunc) << changedTo;
  return realAlloc(size);
}

TEST_F(FirmwareFileTest, AFileWhoseLengthChangesBetweenTheTwoLooksIsRefused) {
  // The records end at 716 and the four extra bytes bring the file to 720. Grown to 721 or shrunk
  // to 719 it still holds both records, so the refusal can come only from the changed length.
  const std::string bytes = Dated(2012, 4, 24, {{22010, 1}, {22020, 2}}) + "tail";
  const struct {
    const char* what;
    std::string changedTo;
  } cases[] = {{"grown", bytes + "x"}, {"shrunk", bytes.substr(0, bytes.size() - 1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeDiskFile(kSettingsFile, bytes);
    loadPlugin();
    changedFile = disk() / kSettingsFile;
    changedTo = c.changedTo;
    realAlloc = TAP_MemAlloc;
    // Swapped in after loading, so that the reader's own allocation triggers the change, and put
    // back before the second load, which needs a file that keeps still.
    TAP_MemAlloc = AllocAndChangeTheFile;
    EXPECT_EQ(loadFile(nullptr, nullptr, nullptr), 0);
    TAP_MemAlloc = realAlloc;
    EXPECT_THAT(calls("TAP_Hdd_Flen"), ElementsAre("TAP_Hdd_Flen(ptr)", "TAP_Hdd_Flen(ptr)"));
    EXPECT_THAT(calls("TAP_Hdd_Fread"), IsEmpty());
    EXPECT_EQ(calls("TAP_Hdd_Fclose").size(), 1u);
    EXPECT_EQ(receiver().memory().liveBlocks(), 0u) << "the block is released";
    EXPECT_EQ(receiver().disk().current(), "/ProgramFiles");
    EXPECT_EQ(*depth, -1);
    clearLog();
    EXPECT_EQ(loadFile(nullptr, nullptr, nullptr), 1) << "nothing held: the next load reads the disk again";
    EXPECT_EQ(calls("TAP_Hdd_Fread").size(), 1u);
    // The second load succeeded, so the plug-in now holds the file; unloading lets the next case
    // start with nothing held.
    receiver().unload();
  }
}

TEST_F(FirmwareFileTest, AHeldFileIsServedFromMemoryWithPointersIntoIt) {
  std::string bytes = Dated(2012, 4, 24, {{22010, 1}, {22020, 2}}) + "tail";
  writeDiskFile(kSettingsFile, bytes);
  loadPlugin();
  ASSERT_EQ(receiver().disk().current(), "/ProgramFiles");
  FirmwareDatHeader* header = nullptr;
  FirmwareDatEntry* entries = nullptr;
  uint8_t* after = nullptr;
  ASSERT_EQ(loadFile(&header, &entries, &after), 1);
  EXPECT_EQ(receiver().disk().current(), "/ProgramFiles") << "back from /ProgramFiles/Settings";
  EXPECT_EQ(*depth, -1);
  EXPECT_EQ(receiver().memory().sizeOf(header), bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), bytes.size()), bytes);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(entries), reinterpret_cast<uint8_t*>(header) + 20);
  // 20 + 2 * 348 = 716: the third pointer lands just past the last record, here on the "tail"
  // bytes.
  EXPECT_EQ(after, reinterpret_cast<uint8_t*>(header) + 20 + 2 * 348);
  EXPECT_EQ(entries[1].systemId, 22020);
  EXPECT_EQ(entries[1].remoteType, 2u);

  // With the file gone and another folder current, the next answers have to come from the held
  // block.
  fs::remove(disk() / kSettingsFile);
  TAP_Hdd_ChangeDir("/");
  clearLog();
  FirmwareDatHeader* again = nullptr;
  EXPECT_EQ(loadFile(&again, nullptr, nullptr), 1);
  EXPECT_EQ(loadFile(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(again, header);
  EXPECT_THAT(calls(), IsEmpty()) << "no disk access, no folder change, no look-up";
  EXPECT_EQ(receiver().disk().current(), "/");
  EXPECT_EQ(*depth, -1);
}

TEST_F(FirmwareFileTest, NoRecordsIsUsable) {
  writeDiskFile(kSettingsFile, Dated(2012, 4, 24, {}));
  loadPlugin();
  FirmwareDatHeader* header = nullptr;
  FirmwareDatEntry* entries = nullptr;
  uint8_t* after = nullptr;
  ASSERT_EQ(loadFile(&header, &entries, &after), 1);
  // With a count of 0 both pointers meet at offset 20, just past the header, and there is no
  // record to read through entries.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(entries), reinterpret_cast<uint8_t*>(header) + 20);
  EXPECT_EQ(after, reinterpret_cast<uint8_t*>(header) + 20);
}

// The one user of the checked allocation: a 4096-byte file the receiver cannot hold.
TEST_F(FirmwareFileTest, AFileThatFindsNoMemoryIsReportedOnTheTerminal) {
  std::string bytes = Dated(2012, 4, 24);
  // One record gives 20 + 348 = 368 bytes; the padding up to 4096 is trailing data, so the size of
  // the request is what matters here.
  bytes.resize(4096, 'x');
  writeDiskFile(kSettingsFile, bytes);
  settings().allocationFaults.failAbove = 4095;
  loadPlugin();
  EXPECT_EQ(loadFile(nullptr, nullptr, nullptr), 0);
  const std::string line = "TAP_MemAlloc_Chk Warning: TAP_MemAlloc(4096) returned NULL pointer @ LoadFirmwareDat\n";
  EXPECT_EQ(std::string(sym<char>("puffer")), line);
  // The terminal receives the closing zero as well, one byte more than puffer shows when read as a
  // C string.
  EXPECT_THAT(heard.terminals, ElementsAre("0:" + line + std::string(1, '\0')));
  EXPECT_EQ(calls("TAP_Hdd_Fclose").size(), 1u);
  EXPECT_THAT(calls("TAP_Hdd_Fread"), IsEmpty());
  EXPECT_EQ(receiver().disk().current(), "/ProgramFiles");
}

}  // namespace
}  // namespace plimbo::test
