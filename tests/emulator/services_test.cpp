/*
 * Checks the receiver's services apart from drawing: memory accounting, dates, sounds, time,
 * channels, printing, simulated failures and the call log. Some tests use a service object
 * directly; those on InterfaceTest go through the plug-in's calls and read the effects from the
 * receiver and from heard. Settings that take effect at start are set before the plug-in is
 * started, while other switches are flipped between calls.
 */
#include <dlfcn.h>

#include <fstream>
#include <stdexcept>

#include "emulator/loader/interposed.h"
#include "emulator/services/clock.h"
#include "emulator/services/dates.h"
#include "emulator/services/memory.h"
#include "emulator/services/wav_player.h"
#include "tests/emulator/test_plugins.h"
#include "tests/support/call_log.h"
#include "tests/support/plugin_test.h"

namespace plimbo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The countdown and the size limit work separately. A count of 0 never strikes, and UINT32_MAX as
// the limit lets any size pass. In the last case the first allocation fails by count and the
// seventh because 100 is above 50, although the single strike is already spent.
TEST(MemoryTest, FaultsStrikeOnTheCountdownOnceOrFromThenOn) {
  struct Case {
    uint32_t nth;
    bool persistent;
    uint32_t above;
    const char* pattern;  // of six allocations of 8 bytes, then one of 100: x fails
  } cases[] = {
      {0, false, UINT32_MAX, "......."},
      {3, false, UINT32_MAX, "..x...."},
      {3, true, UINT32_MAX, "..xxxxx"},
      {1, false, 50, "x.....x"},
  };
  for (const Case& c : cases) {
    // A new Memory for each case, so that the countdown starts afresh.
    emu::Memory memory;
    memory.setFaults({c.nth, c.persistent, c.above});
    std::string seen;
    for (int i = 0; i < 7; ++i) seen += memory.allocate(i < 6 ? 8 : 100) ? '.' : 'x';
    EXPECT_EQ(seen, c.pattern) << c.nth << (c.persistent ? " persistent" : "") << " above " << c.above;
  }
}

TEST(MemoryTest, AccountsLiveBlocksAndPeakAndRefusesForeignBlocks) {
  emu::Memory memory;
  void* a = memory.allocate(100);
  void* b = memory.allocate(50);
  EXPECT_TRUE(memory.release(a));
  void* c = memory.allocate(10);
  EXPECT_EQ(memory.liveBlocks(), 2u);
  // 100 + 50 sets the peak of 150; freeing 100 and taking 10 leaves 60, and the peak does not
  // fall.
  EXPECT_EQ(memory.liveBytes(), 60u);
  EXPECT_EQ(memory.peakBytes(), 150u);
  EXPECT_FALSE(memory.release(a));  // twice
  int local = 0;
  EXPECT_FALSE(memory.release(&local));
  EXPECT_TRUE(memory.release(b) && memory.release(c));
  memory.failAbove(10);
  EXPECT_EQ(memory.allocate(11), nullptr);
  // The refused request counts as an allocation too: three that succeeded and one that failed.
  EXPECT_EQ(memory.allocations(), 4u);
  EXPECT_EQ(memory.faults(), 1u);
}

// Covers both ends of the 16-bit range, day 0 and day 65535, and the leap rules: 29 February 2000
// exists and is followed by the next number on 1 March. The weekday follows from the number as
// (mjd + 3) % 7; for 55518 that is 4, a Thursday.
TEST(DatesTest, DayNumbersBothWays) {
  struct Case {
    int32_t year;
    uint32_t month, day;
    int64_t mjd;
    uint32_t weekDay;  // 0 Sunday
  } cases[] = {
      {1858, 11, 17, 0, 3},     {1858, 11, 18, 1, 4},     {1900, 3, 1, 15079, 4},
      {2000, 2, 29, 51603, 2},  {2000, 3, 1, 51604, 3},   {2010, 11, 18, 55518, 4},
      {2012, 2, 29, 55986, 3},  {2038, 4, 22, 65535, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(emu::makeMjd(c.year, c.month, c.day), c.mjd) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(emu::extractMjd(c.mjd), (emu::Date{c.year, c.month, c.day, c.weekDay})) << c.mjd;
  }
  // Dates that do not exist give no number instead of rolling over into the next month. 1900 is
  // divisible by 100 but not by 400, so it had no 29 February.
  for (auto [y, m, d] : {std::tuple{1900u, 2u, 29u}, {2011u, 2u, 29u}, {2010u, 13u, 1u}, {2010u, 4u, 31u}, {2010u, 1u, 0u}}) {
    EXPECT_FALSE(emu::makeMjd(int32_t(y), m, d)) << y << "-" << m << "-" << d;
  }
}

using InterfaceTest = PluginTest;

TEST_F(InterfaceTest, MjdThroughTheInterfaceSkipsAnUnreadWeekDay) {
  EXPECT_EQ(TAP_MakeMjd(2010, 11, 18), 55518);
  uint16_t year = 0;
  uint8_t month = 0, day = 0;
  // The weekday pointer may be null; the other results are still written.
  EXPECT_EQ(TAP_ExtractMjd(55518, &year, &month, &day, nullptr), 0);
  EXPECT_EQ(year, 2010);
  EXPECT_EQ(month, 11);
  EXPECT_EQ(day, 18);
  // The result 0 is also the number of 17 November 1858, so the complaint is what tells the
  // refusal apart.
  EXPECT_EQ(TAP_MakeMjd(1858, 11, 16), 0);  // before day 0: no 16-bit number
  EXPECT_EQ(heard.logs.size(), 1u);
}

// Builds a minimal mono file of 16-bit samples at 22050 Hz. The length in the RIFF header stays 0,
// and the checker still accepts the file. The format chunk ends at byte 36, and the data chunk
// adds 12 more: name, length and two samples.
std::vector<uint8_t> wav(uint16_t format, bool withData) {
  // WAV numbers are little-endian, so the lowest byte goes first: 22050 = 0x5622 is written as 22
  // 56 00 00.
  auto le = [](std::vector<uint8_t>& out, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  std::vector<uint8_t> out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  le(out, 16, 4), le(out, format, 2), le(out, 1, 2), le(out, 22050, 4), le(out, 44100, 4), le(out, 2, 2),
      le(out, 16, 2);
  if (withData) out.insert(out.end(), {'d', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4});
  return out;
}

TEST(WavTest, OnlyRiffPcmFilesOpen) {
  std::vector<uint8_t> good = wav(1, true);
  std::vector<uint8_t> shortChunk = good;
  // Byte 16 is the low byte of the format chunk's length, after the 12-byte RIFF header and the
  // 4-byte chunk name. Only 28 bytes follow the length field.
  shortChunk[16] = 200;  // the format chunk claims more bytes than the file has
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* problem;  // empty: plays
  } cases[] = {
      {"pcm", good, ""},
      {"float", wav(3, true), "not PCM"},
      {"no data", wav(1, false), "no sound data"},
      {"text", {'h', 'i'}, "not a RIFF/WAVE file"},
      {"overlong chunk", shortChunk, "runs past the end"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> problem = emu::checkWav(c.bytes);
    if (*c.problem) {
      // Where no problem is found the text becomes "plays", so a file wrongly accepted fails with
      // a readable message.
      EXPECT_THAT(problem.value_or("plays"), HasSubstr(c.problem)) << c.name;
    } else {
      EXPECT_FALSE(problem) << c.name << ": " << *problem;
    }
  }
}

TEST_F(InterfaceTest, SoundsOpenFromTheCurrentFolderAndStartByHandle) {
  std::filesystem::create_directories(disk() / "Sounds");
  std::vector<uint8_t> good = wav(1, true);
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // player opens the file.
  std::ofstream(disk() / "Sounds" / "red.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
  std::ofstream(disk() / "Sounds" / "bad.wav") << "not a sound";
  TAP_Hdd_ChangeDir("/Sounds");
  uint32_t red = TAP_Wav_PlayerOpen("red.wav");
  EXPECT_NE(red, 0u);
  EXPECT_EQ(TAP_Wav_PlayerOpen("bad.wav"), 0u);
  EXPECT_EQ(TAP_Wav_PlayerOpen("absent.wav"), 0u);
  EXPECT_EQ(TAP_Wav_PlayerStart(red, 0), 0);
  // A handle that was never given out is refused and must not start the sound that is open.
  EXPECT_NE(TAP_Wav_PlayerStart(red + 1, 0), 0);
  ASSERT_THAT(soundsStarted(), ElementsAre("red.wav"));
  // The event carries the path as seen from the receiver's disk root, not the host's folder.
  EXPECT_EQ(heard.soundEvents[0].diskPath, "/Sounds/red.wav");
}

TEST_F(InterfaceTest, TheHeapHoldsWhatAReceiverHasAndSaysWhenItIsFull) {
  EXPECT_EQ(TAP_MemAlloc(0xFFFFFFFF), nullptr);
  ASSERT_EQ(heard.logs.size(), 1u);
  EXPECT_THAT(heard.logs[0], HasSubstr("TAP_MemAlloc: 4294967295 bytes would pass the plug-in heap"));
  // Four quarters fit, even when the division rounds down, so of eight requests the last four
  // return null.
  const uint32_t quarter = uint32_t(settings().heapBytes / 4);
  std::vector<void*> blocks;
  for (int i = 0; i < 8; ++i) blocks.push_back(TAP_MemAlloc(quarter));
  EXPECT_EQ(std::count(blocks.begin(), blocks.end(), nullptr), 4);
  EXPECT_LE(receiver().memory().liveBytes(), settings().heapBytes);
  TAP_MemFree(blocks[0]);
  void* again = TAP_MemAlloc(quarter);  // room once more
  EXPECT_NE(again, nullptr);
  for (void* block : blocks) {
    // Skips the refused requests and the first block, which is already freed; its address may by
    // now belong to again, which is released separately below.
    if (block && block != blocks[0]) TAP_MemFree(block);
  }
  TAP_MemFree(again);
}

// Every switch that makes a call fail on purpose says so, so that a tester can tell a
// simulated failure from one of the plug-in's own.
TEST_F(InterfaceTest, EverySimulatedFailureIsReported) {
  // Faults are set before the start, so the refused region comes first in the list. The probe must
  // not allocate while starting, or the single strike would be used up before the call below.
  settings().allocationFaults = {1, false, UINT32_MAX};
  settings().failOsdCreate = true;
  start(probePlugin());  // its TAP_Main asks for a region
  EXPECT_EQ(TAP_MemAlloc(8), nullptr);
  // Each switch is turned on just before the call it affects and off again afterwards, so that one
  // call reports one failure. The dlopen in between has to succeed because the dlsym calls need
  // its handle.
  settings().failProgramDlopen = true;
  EXPECT_EQ(emu::interposed::dlopen(nullptr, RTLD_LAZY), nullptr);
  settings().failProgramDlopen = false;
  void* program = emu::interposed::dlopen(nullptr, RTLD_LAZY);
  ASSERT_NE(program, nullptr);
  settings().hideTapTask = true;
  EXPECT_EQ(emu::interposed::dlsym(program, "_tapTask"), nullptr);
  settings().hideTapTask = false;
  settings().loaderErrorAfterFind = true;
  emu::interposed::dlsym(program, "_tapTask");
  // The lookup itself finds the symbol; the failure shows only to a caller that asks dlerror
  // afterwards.
  EXPECT_NE(emu::interposed::dlerror(), nullptr);
  settings().loaderErrorAfterFind = false;
  emu::interposed::dlclose(program);
  EXPECT_THAT(heard.faults, ElementsAre("TAP_Osd_Create refuses the region", "TAP_MemAlloc: allocation 1 (8 bytes) fails",
                                        "dlopen of the running program fails", "dlsym: _tapTask is hidden",
                                        "dlsym: _tapTask found, but dlerror reports an earlier error"));
}

// Two reads in a row agree because the count stands still between calls. Sleeping adds 1000 and
// advancing adds 5, which makes 1005.
TEST_F(InterfaceTest, VirtualTimeMovesOnlyWhenTold) {
  uint32_t start = TAP_GetTick();
  EXPECT_EQ(TAP_GetTick(), start);
  TAP_Sleep(1000);
  EXPECT_EQ(TAP_GetTick(), start + 1000);
  advance(5);
  EXPECT_EQ(now(), start + 1005);
}

TEST(ClockTest, ARealClockKeepsItsCountAcrossTheSwitchAndStillAdvances) {
  emu::Clock clock;
  clock.advance(500);
  clock.setVirtual(false);
  // Only a lower bound can be checked, since real time may pass between the calls. The 500 from
  // virtual time must carry over, and the later 100 is added on top.
  EXPECT_GE(clock.now(), 500u);
  clock.advance(100);
  EXPECT_GE(clock.now(), 600u);
  clock.setVirtual(true);
  // Back in virtual mode the count is frozen again, so two reads must be equal.
  uint32_t held = clock.now();
  EXPECT_EQ(clock.now(), held);
}

TEST_F(InterfaceTest, ChannelIsReadStoppedAndRestarted) {
  int32_t type = -1, num = -1;
  EXPECT_EQ(TAP_Channel_GetCurrent(&type, &num), 0);
  // Before any channel call the receiver is on the channel named in the settings.
  EXPECT_EQ(type, settings().svcType);
  EXPECT_EQ(num, settings().svcNum);
  EXPECT_EQ(TAP_Channel_Stop(1), 0);
  EXPECT_FALSE(receiver().channels().playing());
  EXPECT_EQ(TAP_Channel_Start(1, 1, 7), 0);
  EXPECT_TRUE(receiver().channels().playing());
  EXPECT_EQ(receiver().channels().svcNum(), 7);
  // The first argument 2 is refused, where 1 was accepted above.
  EXPECT_NE(TAP_Channel_Stop(2), 0);
}

TEST_F(InterfaceTest, PrintAndSPrintFormat) {
  char buffer[32];
  TAP_SPrint(buffer, "%s=%d/%u", "x", -3, 4u);
  EXPECT_STREQ(buffer, "x=-3/4");
  TAP_Print("%s %05d\n", "tick", 42);
  EXPECT_THAT(heard.prints, ElementsAre("tick 00042\n"));
  // The log keeps the format string unexpanded, with the newline written as \x0A and the buffer
  // shown as ptr, while the sink receives the finished text.
  EXPECT_THAT(calls("TAP_"), ElementsAre("TAP_SPrint(ptr,\"%s=%d/%u\")", "TAP_Print(\"%s %05d\\x0A\")"));
}

TEST_F(InterfaceTest, WithoutASinkCallsStillWorkAndSyncsAreCounted) {
  // With no listener the calls keep their results, and syncs are counted by the receiver itself.
  receiver().setSink(nullptr);
  TAP_Osd_Sync();
  TAP_Print("%d", 5);
  EXPECT_EQ(TAP_Osd_Delete(42), -1);
  EXPECT_EQ(receiver().syncs(), 1u);
  EXPECT_THAT(heard.prints, ::testing::IsEmpty());
}

TEST(CallLayerTest, StandsInFrontOfEveryCallWhileAnObserverLivesAndGoesWithTheLast) {
  emu::Receiver receiver;
  // Taken before the first observer exists, to be compared once the last one is gone.
  const auto plainTick = TAP_GetTick;
  const auto plainPrint = TAP_Print;
  const auto plainDlsym = emu::interposed::dlsym;
  {
    CallLog log;
    {
      CallLog second;
      // Both logs are alive here, so this call appears in each; it is also the first entry
      // expected from the outer log below.
      TAP_GetTick();
      EXPECT_THAT(second.entries(), ElementsAre("TAP_GetTick()")) << "every observer hears every call";
    }
    uint16_t region = TAP_Osd_Create(0, 0, 10, 10, 0, 2);
    TAP_Osd_FillBox(region, 1, 2, 3, 4, 0xFF00FF00);
    TAP_Print("%d\n", 5);
    emu::interposed::dlsym(nullptr, "x");
    EXPECT_THAT(log.entries(), ElementsAre("TAP_GetTick()", "TAP_Osd_Create(0,0,10,10,0,2)",
                                           "TAP_Osd_FillBox(1,1,2,3,4,0xFF00FF00)", "TAP_Print(\"%d\\x0A\")",
                                           "dlsym(0,\"x\")"))
        << "the layer stays while one observer is left";
  }
  // With no observer left, the calls must be exactly what they were at the beginning, without a
  // layer in between.
  EXPECT_EQ(TAP_GetTick, plainTick);
  EXPECT_EQ(TAP_Print, plainPrint);
  EXPECT_EQ(emu::interposed::dlsym, plainDlsym);
}

}  // namespace
}  // namespace plimbo::test
