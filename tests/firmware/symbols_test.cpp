// The firmware's tables found by name through the dynamic loader, kept once found;
// the region width read from the region map; the one-time initialisation.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/plugin_test.h"

namespace plimbo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The log line expected when the loader opens the running program itself: a null name, and the
// flags as one decimal number, built from the platform's own constants.
const std::string kDlopen = "dlopen(0," + std::to_string(RTLD_LAZY | RTLD_GLOBAL) + ")";

struct Lookup {
  const char* operation;
  const char* symbol;
  // The setting that, while true, makes this symbol missing to the loader.
  bool emu::Settings::*hide;
};
constexpr Lookup kLookups[] = {
    {"FIS_vOsdMap", "_osdInfo", &emu::Settings::hideOsdInfo},
    {"FIS_vTAPTable", "_tapTask", &emu::Settings::hideTapTask},
    {"FIS_vCurTapTask", "_curTapTask", &emu::Settings::hideCurTapTask},
};

// One complete lookup, in order. The error text is asked for even when an address came back, and
// the handle is closed either way. Tests compare the whole list, so an extra, absent or reordered
// call fails them.
std::vector<std::string> LoaderCalls(const char* symbol) {
  return {kDlopen, "dlsym(ptr,\"" + std::string(symbol) + "\")", "dlerror()", "dlclose(ptr)"};
}

class SymbolsTest : public PluginTest {
 protected:
  std::vector<std::string> loaderLog() const {
    std::vector<std::string> log;
    for (const std::string& call : calls("dl")) log.push_back(call);
    return log;
  }
};

class EachTable : public SymbolsTest, public ::testing::WithParamInterface<Lookup> {};

TEST_P(EachTable, IsLookedUpOnceAndKeptOnceFound) {
  const Lookup& l = GetParam();
  load();
  auto* lookup = sym<void*()>(l.operation);
  ASSERT_NE(lookup, nullptr);
  // Drops what loading the plug-in logged, leaving only the lookup's own calls to compare.
  clearLog();
  void* found = lookup();
  EXPECT_NE(found, nullptr);
  EXPECT_EQ(loaderLog(), LoaderCalls(l.symbol));
  clearLog();
  // The second answer comes from the kept address: same pointer, no loader call.
  EXPECT_EQ(lookup(), found);
  EXPECT_THAT(loaderLog(), IsEmpty());
}

// Missing, or found with an error text beside it (one left from an earlier call): either
// way the address is not used, and every call asks the loader again.
TEST_P(EachTable, IsLookedUpAgainAtEveryCallWhileMissingOrReportedWithAnError) {
  const Lookup& l = GetParam();
  // The first cause differs for each table, the second is common to all three.
  for (bool emu::Settings::*cause : {l.hide, &emu::Settings::loaderErrorAfterFind}) {
    SCOPED_TRACE(cause == l.hide ? "hidden" : "error text beside the address");
    settings().*cause = true;
    load();
    auto* lookup = sym<void*()>(l.operation);
    ASSERT_NE(lookup, nullptr);
    clearLog();
    EXPECT_EQ(lookup(), nullptr);
    EXPECT_EQ(lookup(), nullptr);
    // Two failed calls must log the four-step lookup twice, eight entries in all.
    std::vector<std::string> twice = LoaderCalls(l.symbol);
    for (const std::string& call : LoaderCalls(l.symbol)) twice.push_back(call);
    EXPECT_EQ(loaderLog(), twice);
    // Lifted while the plug-in stays loaded, so the next call shows that the earlier failures were
    // not remembered.
    settings().*cause = false;
    EXPECT_NE(lookup(), nullptr) << "found once the loader has it";
    // The address is now found and kept; the next cause needs a freshly loaded plug-in that has to
    // look again.
    receiver().unload();
  }
}

// Names each case after its operation, such as FIS_vOsdMap, instead of a number.
INSTANTIATE_TEST_SUITE_P(Firmware, EachTable, ::testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.operation); });

TEST_F(SymbolsTest, ALoaderThatCannotOpenTheProgramFindsNothing) {
  settings().failProgramDlopen = true;
  load();
  for (const Lookup& l : kLookups) {
    SCOPED_TRACE(l.operation);
    clearLog();
    EXPECT_EQ(sym<void*()>(l.operation)(), nullptr);
    // With no handle there is nothing to search or to close, so the open stands alone.
    EXPECT_THAT(loaderLog(), ElementsAre(kDlopen)) << "nothing else after a failed open";
  }
  EXPECT_EQ(sym<uint32_t(uint32_t)>("GetOSDRegionWidth")(1), 0u);
}

TEST_F(SymbolsTest, RegionWidthUsesTheLowSixteenBitsOfTheHandle) {
  load();
  auto* width = sym<uint32_t(uint32_t)>("GetOSDRegionWidth");
  ASSERT_NE(width, nullptr);
  for (uint32_t w : {720u, 123u, 1u}) {
    const uint16_t region = TAP_Osd_Create(0, 0, w, 10, 0, 2);
    ASSERT_NE(region, 0);
    EXPECT_EQ(width(region), w);
    // The same handle with its upper half filled must give the same width.
    EXPECT_EQ(width(0xABCD0000u | region), w);
  }
}

TEST_F(SymbolsTest, RegionWidthIsZeroWithoutTheRegionMap) {
  settings().hideOsdInfo = true;
  load();
  // The region itself is made, so the zero below comes from the hidden map and not from a bad
  // handle.
  const uint16_t region = TAP_Osd_Create(0, 0, 720, 576, 0, 2);
  clearLog();
  EXPECT_EQ(sym<uint32_t(uint32_t)>("GetOSDRegionWidth")(region), 0u);
  EXPECT_EQ(loaderLog(), LoaderCalls("_osdInfo"));
}

TEST_F(SymbolsTest, InitialisationRunsOnceAndKeepsTheVersionAndTaskIndex) {
  settings().version = 0xABCD1234;
  load();
  auto* init = sym<int32_t()>("InitTAPex");
  ASSERT_NE(init, nullptr);
  // The lookup returns the address of the firmware's running-task index, so writing through it
  // changes what the initialisation reads.
  int32_t* running = sym<int32_t*()>("FIS_vCurTapTask")();
  ASSERT_NE(running, nullptr);
  const int32_t saved = *running;
  *running = 3;  // as while the third task's code runs
  clearLog();
  EXPECT_EQ(init(), 1);
  EXPECT_EQ(init(), 1);
  // Both calls return 1, but a single version query shows that the second did no work.
  EXPECT_THAT(calls("TAP_GetVersion"), ElementsAre("TAP_GetVersion()"));
  // The low 16 bits of the version: 0xABCD1234 leaves 0x1234.
  EXPECT_EQ(*sym<uint16_t>("ApplID"), 0x1234);
  EXPECT_EQ(*sym<int32_t>("TAP_TableIndex"), 3);
  EXPECT_EQ(*sym<int32_t>("LibInitialized"), 1);
  *running = saved;
}

TEST_F(SymbolsTest, SystemIdIsMaskedAndInitialisesWithoutTheTaskIndex) {
  settings().systemId = 0x7FFF5678;
  settings().hideCurTapTask = true;
  load();
  auto* sysId = sym<uint32_t()>("GetSysID");
  ASSERT_NE(sysId, nullptr);
  clearLog();
  // 0x7FFF5678 keeps only its low 16 bits, 0x5678.
  EXPECT_EQ(sysId(), 0x5678u);
  // Asking for the id ran the initialisation, which counts as done although the task index could
  // not be read and stays 0.
  EXPECT_EQ(*sym<int32_t>("LibInitialized"), 1);
  EXPECT_EQ(*sym<int32_t>("TAP_TableIndex"), 0);
  clearLog();
  EXPECT_EQ(sysId(), 0x5678u);
  EXPECT_THAT(loaderLog(), IsEmpty()) << "the index is not fetched later";
  EXPECT_THAT(calls("TAP_GetVersion"), IsEmpty());
}

}  // namespace
}  // namespace plimbo::test
