// The key hook in the plug-in's event-handler slot: the type-2 remote's codes exchanged,
// its result rule, and putting it in and taking it out.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "emulator/services/firmware_tables.h"
#include "firmware/fis.h"
#include "tests/support/plugin_test.h"

namespace plimbo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The handler behind the hook: keeps what it was given, returns what it is told.
std::vector<std::pair<uint32_t, uint32_t>> received;
uint32_t answer = 0;
uint32_t Recorder(uint32_t event, uint32_t param1, uint32_t) {
  received.emplace_back(event, param1);
  return answer;
}
uint32_t Other(uint32_t, uint32_t, uint32_t) { return 0; }

class KeyTranslateTest : public PluginTest {
 protected:
  void SetUp() override {
    received.clear();
    answer = 0;
  }

  void loadPlugin() {
    load();
    translate = sym<int32_t(int32_t, TapEventHandler)>("KeyTranslate");
    hook = sym<uint32_t(uint32_t, uint32_t, uint32_t)>("KeyTranslateHook");
    remoteType = sym<int32_t>("RemoteType");
    original = sym<TapEventHandler>("Original_TAP_EventHandler");
    ASSERT_TRUE(translate && hook && remoteType && original);
  }
  // The plug-in loaded with the recorder in its slot and the hook in front of it.
  void hookRecorder(int32_t type) {
    loadPlugin();
    slot() = Recorder;
    ASSERT_EQ(translate(1, Recorder), 1);
    *remoteType = type;
  }

  TapEventHandler& slot() const { return _tapTask[settings().taskIndex].eventHandler; }

  int32_t (*translate)(int32_t, TapEventHandler) = nullptr;
  TapEventHandler hook = nullptr;
  int32_t* remoteType = nullptr;
  TapEventHandler* original = nullptr;
};

// Received key → delivered key on a type-2 remote; every other type passes them all.
constexpr std::pair<uint32_t, uint32_t> kTypeTwo[] = {
    {0x10024, 0x10048}, {0x10025, 0x10045}, {0x10026, 0x10046}, {0x1003E, 0x10049}, {0x1003F, 0x10047},
    {0x10045, 0x10044}, {0x10047, 0x1003F}, {0x10048, 0x10024}, {0x10049, 0x10025}, {0x1004A, 0x10026},
    {0x10044, 0x10044}, {0x10046, 0x10046}, {0x10023, 0x10023}, {0x1004B, 0x1004B}, {0x1001E, 0x1001E},
    {0x00024, 0x00024},
};

TEST_F(KeyTranslateTest, ATypeTwoRemoteHasTenKeysExchangedWithTheUpperBitsCarried) {
  for (int32_t type : {2, 1, 0}) {
    hookRecorder(type);
    for (const auto& [in, out] : kTypeTwo) {
      for (uint32_t upper : {0u, 1u << 17, 0xFFFE0000u}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " key 0x" << std::hex << (in | upper));
        received.clear();
        for (uint32_t result : {0u, 7u}) {
          answer = result;
          // A key the handler passes on goes back as it came in; a consumed one as 0.
          EXPECT_EQ(key(in | upper), result == 0 ? 0 : in | upper);
        }
        const uint32_t delivered = (type == 2 ? out : in) | upper;
        EXPECT_THAT(received, ElementsAre(Pair(0x100u, delivered), Pair(0x100u, delivered)));
      }
    }
    receiver().unload();
  }
}

TEST_F(KeyTranslateTest, OnlyTheLow16BitsOfTheEventWordCount) {
  hookRecorder(2);
  const struct {
    uint32_t event, param;
    uint32_t result;  // the handler's
    uint32_t seenEvent, seenParam;
    uint32_t returned;
  } cases[] = {
      {0x0000, 0, 5, 0x0000, 0, 5},                    // idle: the handler's own result
      {0x10000, 9, 6, 0x0000, 9, 6},                   // idle with upper bits
      {0x30100, 0x10048, 3, 0x100, 0x10024, 0x10048},  // a key with upper bits
      {0x0200, 0x10048, 4, 0x0200, 0x10048, 4},        // another event: untouched
  };
  for (const auto& c : cases) {
    received.clear();
    answer = c.result;
    EXPECT_EQ(hook(c.event, c.param, 0), c.returned);
    EXPECT_THAT(received, ElementsAre(Pair(c.seenEvent, c.seenParam)));
  }
}

TEST_F(KeyTranslateTest, TheHookGoesInOnlyOverTheGivenHandlerAndOutOnlyWhenIn) {
  loadPlugin();
  slot() = Recorder;
  EXPECT_EQ(translate(0, Recorder), 0) << "not in: nothing to take out";
  EXPECT_EQ(translate(1, Other), 0) << "the slot holds another handler";
  EXPECT_EQ(slot(), Recorder);
  EXPECT_EQ(*original, nullptr);

  EXPECT_EQ(translate(1, Recorder), 1);
  EXPECT_EQ(slot(), hook);
  EXPECT_EQ(*original, Recorder);
  EXPECT_EQ(translate(1, Recorder), 0) << "in already";
  EXPECT_EQ(translate(1, hook), 0);
  EXPECT_EQ(*original, Recorder);

  EXPECT_EQ(translate(0, nullptr), 1);
  EXPECT_EQ(slot(), Recorder);
  EXPECT_EQ(*original, nullptr);
  EXPECT_EQ(translate(0, nullptr), 0);
}

// The remote's type comes from the first record of this receiver's system id, compared
// in its low 16 bits; the receiver is asked for the id afresh at every record it walks.
TEST_F(KeyTranslateTest, TheFirstRecordOfTheSystemIdGivesTheRemoteType) {
  const struct {
    const char* what;
    uint32_t systemId;  // the receiver's
    std::vector<firmware_dat::Model> models;
    int32_t type;
    size_t asked;  // TAP_GetSystemId calls
  } cases[] = {
      {"first of two", 22010, {{1, 9}, {22010, 2}, {22010, 1}}, 2, 2},
      {"no records", 22010, {}, 1, 0},
      {"no record for this model", 22010, {{22020, 2}, {22030, 2}, {22040, 2}}, 1, 3},
      {"the id's low 16 bits", 0x10000 + 22010, {{22010, 2}}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings().systemId = c.systemId;
    writeDiskFile("ProgramFiles/Settings/FirmwareTMS.dat", firmware_dat::bytes({2012, 4, 24, c.models}));
    loadPlugin();
    slot() = Recorder;
    clearLog();
    EXPECT_EQ(translate(1, Recorder), 1) << "the hook goes in whatever the file says";
    EXPECT_EQ(*remoteType, c.type);
    EXPECT_EQ(calls("TAP_GetSystemId").size(), c.asked);
    receiver().unload();
  }
  writeDiskFile("ProgramFiles/Settings/FirmwareTMS.dat", "not a file");
  loadPlugin();
  slot() = Recorder;
  EXPECT_EQ(translate(1, Recorder), 1);
  EXPECT_EQ(*remoteType, 1);
}

TEST_F(KeyTranslateTest, TheGameStartsWithTheHookInFrontOfItsHandler) {
  settings().systemId = 22020;
  installDefaultDisk();
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(slot(), sym<uint32_t(uint32_t, uint32_t, uint32_t)>("KeyTranslateHook"));
  EXPECT_EQ(*sym<TapEventHandler>("Original_TAP_EventHandler"), sym<uint32_t(uint32_t, uint32_t, uint32_t)>("TAP_EventHandler"));
  EXPECT_EQ(*sym<int32_t>("RemoteType"), 2);
}

// Without the task table there is no slot to reach: no hook, and a type-2 remote's keys
// reach the handler as sent.
TEST_F(KeyTranslateTest, WithoutTheTaskTableKeysReachTheHandlerUntranslated) {
  for (bool emu::Settings::*hide : {&emu::Settings::hideTapTask, &emu::Settings::hideCurTapTask}) {
    settings().*hide = true;
    loadPlugin();
    slot() = Recorder;
    *remoteType = 2;
    EXPECT_EQ(translate(1, Recorder), 0);
    EXPECT_EQ(slot(), Recorder);
    EXPECT_EQ(*original, nullptr);
    received.clear();
    EXPECT_EQ(key(0x10047), 0u);
    EXPECT_THAT(received, ElementsAre(Pair(0x100u, 0x10047u)));
    receiver().unload();
    settings().*hide = false;
  }
}

}  // namespace
}  // namespace plimbo::test
