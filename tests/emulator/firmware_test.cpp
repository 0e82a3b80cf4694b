/*
 * Checks the receiver from the plug-in's side: the tables it can look up, the regions and folders
 * they describe, the terminals it may open, and the log of its calls. Most tests start a small
 * probe plug-in and call functions it exports, so that lookups, opens and writes are made from
 * inside a plug-in and pass through the receiver's own versions of them. calls() then gives the
 * logged calls, optionally narrowed by name, to compare with an exact sequence. Starting the probe
 * makes calls too, so startProbe empties the log last, and a setting that affects loading has to
 * be set before it.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/emulator/test_plugins.h"
#include "tests/support/plugin_test.h"

namespace plimbo::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class FirmwareTest : public PluginTest {
 protected:
  void startProbe() {
    // A failed ASSERT leaves only this helper, not the test that called it; the two pointers below
    // then stay null.
    ASSERT_EQ(start(probePlugin()), 1);
    resolve = sym<void*(const char*)>("probe_resolve");
    terminal = sym<int32_t(const char*, const char*)>("probe_terminal");
    clearLog();
  }
  void* (*resolve)(const char*) = nullptr;
  int32_t (*terminal)(const char*, const char*) = nullptr;
};

TEST_F(FirmwareTest, ThePlugInFindsTheObjectsThroughTheLoggedLoader) {
  startProbe();
  // The addresses are compared, so the plug-in must get the receiver's own tables and not copies.
  EXPECT_EQ(resolve("_osdInfo"), static_cast<void*>(_osdInfo));
  EXPECT_EQ(resolve("_tapTask"), static_cast<void*>(_tapTask));
  EXPECT_EQ(resolve("_curTapTask"), static_cast<void*>(&_curTapTask));
  EXPECT_EQ(resolve("_noSuchObject"), nullptr);
  // The 0 is the null file name, which stands for the running program itself.
  std::string open = "dlopen(0," + std::to_string(RTLD_LAZY | RTLD_GLOBAL) + ")";
  // Every lookup opens, asks, reads the error and closes again, even when the name is not found,
  // so no handle is left over.
  EXPECT_THAT(calls("dl"), ElementsAre(open, "dlsym(ptr,\"_osdInfo\")", "dlerror()", "dlclose(ptr)",  //
                                       open, "dlsym(ptr,\"_tapTask\")", "dlerror()", "dlclose(ptr)",   //
                                       open, "dlsym(ptr,\"_curTapTask\")", "dlerror()", "dlclose(ptr)",  //
                                       open, "dlsym(ptr,\"_noSuchObject\")", "dlerror()", "dlclose(ptr)"));
}

TEST_F(FirmwareTest, HiddenObjectsAndAFailingLoaderAreNotFound) {
  struct Case {
    // A pointer to the setting lets one loop switch each flag in turn.
    bool emu::Settings::*flag;
    const char* gone;  // nullptr: every object
  } cases[] = {
      {&emu::Settings::hideOsdInfo, "_osdInfo"},
      {&emu::Settings::hideTapTask, "_tapTask"},
      {&emu::Settings::hideCurTapTask, "_curTapTask"},
      {&emu::Settings::failProgramDlopen, nullptr},
  };
  startProbe();
  for (const Case& c : cases) {
    settings().*c.flag = true;
    for (const char* name : {"_osdInfo", "_tapTask", "_curTapTask"}) {
      // With hideTapTask, for instance, only "_tapTask" may fail and the other two must still be
      // found; with the failing loader all three must fail.
      bool hidden = !c.gone || std::string(c.gone) == name;
      EXPECT_EQ(resolve(name) == nullptr, hidden) << name;
    }
    // Switched back before the next case, so that each flag is tested alone.
    settings().*c.flag = false;
  }
  clearLog();
  settings().failProgramDlopen = true;
  resolve("_osdInfo");
  // When the open fails the plug-in stops there, with neither a lookup nor a close on a null
  // handle.
  EXPECT_THAT(calls("dl"), ElementsAre("dlopen(0," + std::to_string(RTLD_LAZY | RTLD_GLOBAL) + ")"));
}

TEST_F(FirmwareTest, TablesFollowTheReceiver) {
  // Set before the start, because loading the plug-in puts its event handler in this slot of the
  // table.
  settings().taskIndex = 3;
  startProbe();
  EXPECT_NE(_tapTask[3].eventHandler, nullptr);
  EXPECT_EQ(_tapTask[1].eventHandler, nullptr);
  EXPECT_EQ(_osdInfo[1].width, 720);  // the probe's full-screen region
  uint16_t region = TAP_Osd_Create(10, 10, 300, 20, 0, 2);
  EXPECT_EQ(_osdInfo[region].width, 300);
  TAP_Osd_Delete(region);
  // A width of 0 marks a handle without a region, so deleting must clear the record.
  EXPECT_EQ(_osdInfo[region].width, 0);
  std::filesystem::create_directories(disk() / "ProgramFiles" / "Settings");
  TAP_Hdd_ChangeDir("/ProgramFiles/Settings");
  EXPECT_STREQ(_tapTask[3].currentFolder->folderPath, "/mnt/hd/ProgramFiles/Settings");
}

TEST_F(FirmwareTest, TheRegionMapHoldsARecordForEverySixteenBitHandle) {
  load();  // the game, whose support layer reads the map without a range test
  auto* width = sym<uint32_t(uint32_t)>("GetOSDRegionWidth");
  ASSERT_NE(width, nullptr);
  uint16_t region = TAP_Osd_Create(0, 0, 333, 10, 0, 2);
  EXPECT_EQ(width(region), 333u);
  // The highest handle there can be. As the game does not test the range, a shorter map would be
  // read beyond its end here.
  EXPECT_EQ(width(0xFFFF), 0u);
  // Only the lower 16 bits count as the handle, so the upper half must make no difference.
  EXPECT_EQ(width(0xABCD0000u | region), 333u);
}

TEST_F(FirmwareTest, OnlyTheConfiguredTerminalsOpenAndTheirTextGoesToTheListener) {
  // Terminal 0 is therefore closed to the plug-in, and "3x" must be refused although it begins
  // with an allowed number.
  settings().openTerminals = {2, 3};
  startProbe();
  EXPECT_EQ(terminal("/dev/pts/0", "lost\n"), 0);
  EXPECT_EQ(terminal("/dev/pts/3", "TAP_MemAlloc failed\n"), 1);
  EXPECT_EQ(terminal("/dev/pts/3x", "odd\n"), 0);
  EXPECT_THAT(heard.terminals, ElementsAre("3:TAP_MemAlloc failed\n"));
  // Refused attempts are logged as well. The 1 is O_WRONLY and the last 0 the mode.
  EXPECT_THAT(calls("open"), ElementsAre("open(\"/dev/pts/0\",1,0)", "open(\"/dev/pts/3\",1,0)",
                                         "open(\"/dev/pts/3x\",1,0)"));
  // The terminal that did open was closed again.
  EXPECT_THAT(receiver().terminals().open(), IsEmpty());
}

TEST_F(FirmwareTest, APlugInReachesNoFileAndNoDescriptorButItsTerminals) {
  startProbe();
  std::filesystem::path file = disk() / "plain.txt";
  std::ofstream(file) << "";
  std::string created = (disk() / "created.txt").string();
  // Two different risks: writing to a file that exists, and creating one that does not.
  EXPECT_EQ(terminal(file.c_str(), "on disk"), 0);
  EXPECT_EQ(terminal(created.c_str(), "anywhere"), 0);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  EXPECT_FALSE(std::filesystem::exists(created));
  EXPECT_THAT(heard.logs, Contains(HasSubstr("only the receiver's terminals open")));

  // Its standard output and error become log lines; they are neither written nor closed.
  auto writeAndClose = sym<int32_t(int32_t, const char*)>("probe_write_and_close");
  heard.logs.clear();
  // The call succeeds for the plug-in, although its text goes to the log and the real descriptor
  // stays open.
  EXPECT_EQ(writeAndClose(1, "to stdout\n"), 1);
  EXPECT_EQ(writeAndClose(2, "\x1B[2Jto stderr"), 1);
  // The text arrives whole, with its line end here and its escape byte in the next line.
  EXPECT_THAT(heard.logs, Contains("standard output: to stdout\n"));
  EXPECT_THAT(heard.logs, Contains("standard error: \x1B[2Jto stderr"));
  // Opened by the test itself and not through the plug-in, so it stands for any descriptor the
  // plug-in was never given.
  int own = ::open(file.c_str(), O_RDONLY);  // the receiver's own, and the plug-in's stdout
  EXPECT_EQ(writeAndClose(own, "x"), 0);
  // F_GETFD gives -1 for a closed descriptor, so this shows that the plug-in's close did not reach
  // it.
  EXPECT_NE(fcntl(own, F_GETFD), -1);
  EXPECT_NE(fcntl(1, F_GETFD), -1);
  ::close(own);
  EXPECT_THAT(heard.terminals, IsEmpty());
}

TEST_F(FirmwareTest, EveryOperationIsLoggedInItsFormat) {
  startProbe();
  std::filesystem::create_directories(disk() / "ProgramFiles");
  // This key makes the probe run through its whole series of calls.
  key(RKEY_2);
  // The order and the number of calls must match exactly. Pointers are logged as "ptr", since
  // their addresses differ from run to run, and special bytes in strings as escapes. A new call in
  // the probe needs its line here, at its place in the sequence.
  EXPECT_THAT(calls(), ElementsAre(  //
                           "TAP_Osd_FillBox(1,1,2,3,4,0xFF00FF00)", "TAP_Osd_PutGd(1,-5,7,_probePixelGd,1)",
                           "TAP_Osd_SaveBox(1,0,0,2,2)", "TAP_Osd_RestoreBox(1,0,0,2,2,ptr)", "TAP_MemFree(ptr)",
                           "TAP_Osd_Sync()", "TAP_ExitNormal()", "TAP_EnterNormal()", "TAP_GetTick()",
                           "TAP_Sleep(3)", "TAP_Channel_GetCurrent(ptr,ptr)", "TAP_Channel_Stop(1)",
                           "TAP_Channel_Start(1,0,1)", "TAP_Hdd_ChangeDir(\"/\")", "TAP_Hdd_Exist(\"caf\\xE9\")",
                           "TAP_Hdd_Create(\"Folder\",224)", "TAP_Hdd_Create(\"file.bin\",0)", "TAP_Hdd_Fclose(ptr)",
                           "TAP_Hdd_Fopen(\"file.bin\")", "TAP_Hdd_Flen(ptr)", "TAP_Hdd_Fread(ptr,1,0,ptr)",
                           "TAP_Hdd_Fclose(ptr)", "TAP_Wav_PlayerOpen(\"none.wav\")", "TAP_Wav_PlayerStart(0,0)",
                           "TAP_MemAlloc(16)", "TAP_MemCpy(ptr,ptr,16)", "TAP_MemFree(ptr)",
                           "TAP_SPrint(ptr,\"%d-%s\")", "TAP_Print(\"%s\\x0A\")", "TAP_MakeMjd(2010,11,18)",
                           "TAP_ExtractMjd(55518,ptr,ptr,ptr,ptr)", "TAP_GetSystemId()", "TAP_GetVersion()",
                           "TAP_Osd_Delete(1)"));
  // The log shows only the format strings, so this is where the formatted result is checked:
  // "%d-%s" gave "-7-x", and printing added the line end.
  EXPECT_THAT(heard.prints, ElementsAre("-7-x\n"));
  EXPECT_EQ(heard.logs.size(), 2u);  // the missing sound, and starting it
}

}  // namespace
}  // namespace plimbo::test
