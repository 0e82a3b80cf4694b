// Checked allocation and its warning line on the receiver's pseudo-terminals, and the
// plug-in's own run-time entries.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "emulator/loader/c_library.h"
#include "tests/support/plugin_test.h"

namespace plimbo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tests here call the plug-in's checked allocation, its terminal printing, its __builtin_new
// and its abort directly, and compare the return values with what the emulated receiver logged and
// heard. Opens builds the log expected when terminals from..to, both included, are tried in turn.
// SetUp loads the plug-in and clears the log, so faults and openable terminals are set afterwards,
// inside each test. A failed allocation can be followed through puffer, where the line is
// composed, to heard.terminals, where each entry is the terminal's number, a colon and the bytes
// written. The abort tests run their fatal part in a child process.
std::vector<std::string> Opens(int from, int to) {
  std::vector<std::string> opens;
  for (int n = from; n <= to; ++n) opens.push_back("open(\"/dev/pts/" + std::to_string(n) + "\",2,0)");
  return opens;
}

class DiagnosticsTest : public PluginTest {
 protected:
  void SetUp() override {
    load();
    memAllocChk = sym<void*(const char*, uint32_t)>("TAP_MemAlloc_Chk");
    puffer = sym<char>("puffer");
    ASSERT_TRUE(memAllocChk && puffer);
    clearLog();
  }

  void* (*memAllocChk)(const char*, uint32_t) = nullptr;
  // The plug-in's own buffer, not a copy: tests fill it beforehand and read the warning straight
  // from it.
  char* puffer = nullptr;
};

TEST_F(DiagnosticsTest, AFailedAllocationLeavesItsLineInPufferAndWritesItWithItsZero) {
  const struct {
    // The size is unsigned but is printed as a signed number, so uint32_t(-5), which is
    // 4294967291, appears as -5.
    uint32_t size;
    const char* name;
    std::string line;
    size_t written;  // bytes: the line and its zero
  } cases[] = {
      {4096, "LoadFirmwareDat", "TAP_MemAlloc_Chk Warning: TAP_MemAlloc(4096) returned NULL pointer @ LoadFirmwareDat\n", 86},
      {uint32_t(-5), "x", "TAP_MemAlloc_Chk Warning: TAP_MemAlloc(-5) returned NULL pointer @ x\n", 70},
  };
  settings().allocationFaults.failNth = 1;
  settings().allocationFaults.persistent = true;
  // The plug-in is already loaded, so the changed faults are handed to the memory directly. They
  // persist from the first allocation on, which makes both cases fail.
  receiver().memory().setFaults(settings().allocationFaults);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    heard.terminals.clear();
    EXPECT_EQ(memAllocChk(c.name, c.size), nullptr);
    EXPECT_EQ(std::string(puffer), c.line);
    EXPECT_THAT(heard.terminals, ElementsAre("0:" + c.line + std::string(1, '\0')));
    // Ties the table's byte counts to its lines: the first has 85 characters, and its zero makes
    // 86.
    EXPECT_EQ(c.line.size() + 1, c.written);
  }
}

TEST_F(DiagnosticsTest, ASuccessfulAllocationWritesNothing) {
  std::strcpy(puffer, "earlier line");
  void* block = memAllocChk("LoadFirmwareDat", 64);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(receiver().memory().sizeOf(block), 64u);
  EXPECT_STREQ(puffer, "earlier line");
  EXPECT_THAT(calls("open"), IsEmpty());
  EXPECT_THAT(heard.terminals, IsEmpty());
  TAP_MemFree(block);
}

// puffer holds 1023 characters and the terminator: a name that would not fit is cut.
TEST_F(DiagnosticsTest, ANameThatWouldOverflowPufferIsCut) {
  // With a limit of 0 an allocation of 4096 bytes fails, so each call below composes a warning.
  receiver().memory().failAbove(0);
  const std::string head = "TAP_MemAlloc_Chk Warning: TAP_MemAlloc(4096) returned NULL pointer @ ";
  // The head has 69 characters and one place is kept for the newline, which leaves 1023 - 69 - 1 =
  // 953 for the name. A name of 954 loses its last character, but the newline stays.
  const size_t room = 1023 - head.size() - 1;
  const struct {
    size_t nameLength;
    size_t shown;
  } cases[] = {{room, room}, {room + 1, room}, {5000, room}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nameLength);
    const std::string name(c.nameLength, 'n');
    // Leaves no zero in the buffer, so the string read below ends properly only if the call writes
    // its own terminator.
    std::memset(puffer, 0x55, 1024);
    EXPECT_EQ(memAllocChk(name.c_str(), 4096), nullptr);
    EXPECT_EQ(std::string(puffer), head + std::string(c.shown, 'n') + "\n");
  }
}

TEST_F(DiagnosticsTest, TheLineGoesToTheFirstTerminalThatOpens) {
  auto* printNet = sym<void(const char*)>("PrintNet");
  ASSERT_NE(printNet, nullptr);
  // Terminals are tried from 0 upwards, and the first that opens ends the search: with 3 and 7
  // openable, 7 is never tried. The search gives up after 19, so a receiver where only 20 opens
  // gets nothing.
  const struct {
    std::vector<int> openable;
    std::vector<std::string> opens;
    std::vector<std::string> written;
  } cases[] = {
      {{3, 7}, Opens(0, 3), {"3:hello" + std::string(1, '\0')}},
      {{}, Opens(0, 19), {}},
      {{20}, Opens(0, 19), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opens.size());
    settings().openTerminals = c.openable;
    clearLog();
    heard.terminals.clear();
    printNet("hello");
    EXPECT_EQ(calls("open"), c.opens);
    EXPECT_EQ(heard.terminals, c.written);
    EXPECT_TRUE(receiver().terminals().open().empty()) << "no terminal stays open";
  }
}

TEST_F(DiagnosticsTest, BuiltinNewPrintsItsSizeAndReturnsTheBlock) {
  auto* builtinNew = sym<void*(uint32_t)>("__builtin_new");
  ASSERT_NE(builtinNew, nullptr);
  void* block = builtinNew(12);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(receiver().memory().sizeOf(block), 12u);
  // The log keeps the format string as passed, with its newline escaped, while heard.prints holds
  // the formatted text. The print comes before the allocation.
  EXPECT_THAT(calls(), ElementsAre("TAP_Print(\"__builtin_new. size=%d\\x0A\")", "TAP_MemAlloc(12)"));
  EXPECT_THAT(heard.prints, ElementsAre("__builtin_new. size=12\n"));
  TAP_MemFree(block);

  receiver().memory().failAbove(0);
  EXPECT_EQ(builtinNew(12), nullptr);
  EXPECT_THAT(calls("open"), IsEmpty()) << "a null from __builtin_new is not reported";
}

// The plug-in's abort, in a child process: TAP_Sleep(1000) again and again. The child's
// TAP_Sleep passes each call on to the receiver and, at the third, reports the calls
// logged and ends.
class PluginAbortTest : public DiagnosticsTest {
 protected:
  // TAP_Sleep is a plain function pointer, so its replacement must be static and reaches the
  // fixture through child. The receiver is called first so that the current sleep is already in
  // the log when it is counted. _exit ends the endless loop without running the program's exit
  // handlers.
  static void ReportingSleep(uint32_t ticks) {
    receiverSleep(ticks);
    const std::vector<std::string> sleeps = child->calls("TAP_Sleep");
    if (sleeps.size() < 3) return;
    std::string report;
    for (const std::string& call : sleeps) report += call + " ";
    std::fprintf(stderr, "%s\n", report.c_str());
    _exit(0);
  }

  // Meant to run only inside EXPECT_EXIT: it replaces TAP_Sleep without putting it back, which
  // does not matter in a child that ends here. If the plug-in's abort returned, the extra text and
  // exit code 1 would both fail the expectation.
  void callPluginAbort(void (*pluginAbort)()) {
    child = this;
    receiverSleep = TAP_Sleep;
    TAP_Sleep = ReportingSleep;
    pluginAbort();
    std::fprintf(stderr, "abort returned\n");
    _exit(1);
  }

  static inline const PluginAbortTest* child = nullptr;
  static inline void (*receiverSleep)(uint32_t) = nullptr;
};

TEST_F(PluginAbortTest, SleepsForGood) {
  auto* pluginAbort = sym<void()>("abort");
  ASSERT_NE(pluginAbort, nullptr);
  // The pattern is anchored at both ends, so the child may print nothing but the three calls. The
  // blank before the newline is the one the report adds after each call.
  EXPECT_EXIT(callPluginAbort(pluginAbort), ::testing::ExitedWithCode(0),
              "^TAP_Sleep\\(1000\\) TAP_Sleep\\(1000\\) TAP_Sleep\\(1000\\) \n$");
}

// The plug-in's abort is for the plug-in: this program's, the C library's, is not
// replaced by it, not even with the plug-in loaded into the global scope.
TEST_F(DiagnosticsTest, ThisProgramsAbortStaysTheCLibrarys) {
  namespace fs = std::filesystem;
  // A copy under a name of its own is a different file to dlopen, so it is loaded afresh with
  // RTLD_GLOBAL instead of giving back the instance SetUp loaded. The process id keeps parallel
  // runs apart.
  const fs::path copy = fs::temp_directory_path() / ("plimbo-global-" + std::to_string(getpid()) + ".tap");
  fs::copy_file(pluginPath(), copy, fs::copy_options::overwrite_existing);
  void* global = emu::real::dlopen(copy.c_str(), RTLD_NOW | RTLD_GLOBAL);
  // The loaded library stays mapped once its file is gone, so the copy can be removed before the
  // checks, and no failed assertion leaves it behind.
  fs::remove(copy);
  ASSERT_NE(global, nullptr) << emu::real::dlerror();
  // RTLD_NOLOAD gives a handle only to a library already in the process. The handle still counts
  // as a reference, which the dlclose below gives back.
  void* libc = emu::real::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(libc, nullptr);
  void* cAbort = emu::real::dlsym(libc, "abort");
  EXPECT_NE(emu::real::dlsym(global, "abort"), cAbort) << "the plug-in has one of its own";
  EXPECT_EQ(emu::real::dlsym(RTLD_DEFAULT, "abort"), cAbort);
  EXPECT_EQ(reinterpret_cast<void*>(&::abort), cAbort);
  EXPECT_EXIT(::abort(), ::testing::KilledBySignal(SIGABRT), "");
  emu::real::dlclose(libc);
  emu::real::dlclose(global);
}

}  // namespace
}  // namespace plimbo::test
