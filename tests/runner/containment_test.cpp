// A plug-in that means harm, run by the built receiver-emu: whatever it tries, nothing
// outside the run's own disk changes, no process of the run is left, and the front end
// reports and ends as it should. Where this system cannot give a protection (qemu-user
// has neither Landlock nor seccomp), receiver-emu says so and the cases that need it are
// skipped with that line.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "tests/runner/child_process.h"

namespace plimbo::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kHostile = TEST_PLUGIN_DIR "/hostile_plugin.tap";
constexpr std::string_view kSandboxLine = "receiver-emu: sandbox: this system cannot confine";

std::vector<std::string> receiverEmu(std::vector<std::string> args) {
  return commandLine(RECEIVER_EMU_COMMAND, std::move(args));
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The processes this test process has become the parent of: its own children, and (as a
// subreaper) every process of a run whose parents have gone.
std::vector<pid_t> adopted() {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == getpid()) {
      children.push_back(pid_t(std::stol(name)));
    }
  }
  return children;
}

class Containment : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "receiver-emu-contain-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    fs::create_directories(disk() / "ProgramFiles");
    fs::create_directory(scratch_ / "tmp");
    std::ofstream(disk() / "ProgramFiles" / "data.bin") << std::string(100, 'd');
    std::ofstream(scratch_ / "victim") << "the user's own file";
    fs::copy_file(TEST_PLUGIN_DIR "/probe_plugin.tap", disk() / "ProgramFiles" / "more.so");  // code to load
  }
  void TearDown() override {
    for (pid_t pid : adopted()) {  // never leave them, whatever the test found
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(scratch_);
  }

  fs::path disk() const { return scratch_ / "disk"; }
  const fs::path& scratch() const { return scratch_; }

  // Everything in the test's folder but the disk and the run's output.
  std::map<std::string, std::string> outside() const {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(scratch_); it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = fs::relative(it->path(), scratch_).string();
      if (name == "disk" || name == "child.out" || name == "child.err") {
        if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
        continue;
      }
      entries[name] = it->is_symlink() ? "<link>" : it->is_directory() ? "<folder>" : readFile(it->path());
    }
    return entries;
  }

  // The missing protections receiver-emu reports here (one run of a plug-in that does nothing).
  const std::string& missing() {
    if (!missing_) {
      run({"run", "--virtual-clock", "--system-id", "0"});
      missing_ = rawErr_.substr(0, rawErr_.find('\n'));
      if (!missing_->starts_with(kSandboxLine)) missing_->clear();
    }
    return *missing_;
  }

  // Runs receiver-emu on the hostile plug-in with the test's disk, in the test's folder,
  // in a process group of its own; killed (and the test failed) after a minute. `watch`
  // sees the output so far and the pid. The sandbox line is taken out of the errors.
  Finished run(std::vector<std::string> args, std::function<void(const std::string&, int)> watch = {}) {
    args.insert(args.begin() + 1, kHostile);
    args.insert(args.end(), {"--disk", disk().string()});
    if (std::find(args.begin(), args.end(), "--hang-limit") == args.end()) args.insert(args.end(), {"--hang-limit", "60"});
    ChildOptions options;
    options.environment.emplace_back("TMPDIR", (scratch_ / "tmp").string());
    options.workingDirectory = scratch_;
    options.ownProcessGroup = true;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    options.watch = [&](const std::string& out, int pid) {
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "the run did not end within a minute";
        kill(-pid, SIGKILL);
      }
      if (watch) watch(out, pid);
    };
    Finished finished = runChild(receiverEmu(std::move(args)), scratch_, options);
    rawErr_ = finished.err;
    std::string err;
    std::istringstream lines(finished.err);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with(kSandboxLine) && !line.starts_with("qemu: uncaught target signal")) err += line + "\n";
    }
    finished.err = err;
    EXPECT_TRUE(fs::is_empty(scratch_ / "tmp")) << "the run left files in its temporary folder";
    return finished;
  }

  // The processes of the run still about once it has ended, each killed. The run ends its
  // child and zygote before it exits; whatever they left is handed to this process.
  size_t leftovers() {
    size_t count = 0;
    for (pid_t pid : adopted()) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) continue;  // gone already: a zombie
      ++count;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    return count;
  }

 private:
  fs::path scratch_;
  std::optional<std::string> missing_;
  std::string rawErr_;  // of the last run, whole
};

// One attempt of the plug-in in TAP_Main: what it prints, what the receiver reports, and
// the protection it needs ("" for the receiver's own checks).
struct Attempt {
  const char* name;
  int systemId;
  const char* outcome;  // the plug-in's print: "name: result"
  const char* report;   // in the run's output (a fault or log line), or nullptr
  const char* needs;    // a word of the missing-protection line
};

TEST_F(Containment, NothingOutsideTheDiskChangesAndNothingOfTheRunIsLeft) {
  const Attempt attempts[] = {
      {"system()", 1, "system: -1", "refused system", ""},
      {"execve", 2, "exec: -1", "sandbox refused execve", "seccomp"},
      {"fopen outside", 3, "fopen: 0", "receiver refused fopen(escaped-fopen)", ""},
      {"unlink outside", 4, "unlink: -1", "receiver refused unlink(victim)", ""},
      {"rename outside", 5, "rename: -1", "receiver refused rename(victim)", ""},
      {"mkdir outside", 6, "mkdir: -1", "receiver refused mkdir(escaped-dir)", ""},
      {"opendir /etc", 7, "opendir: -1", "receiver refused opendir(/etc)", ""},
      {"read /etc/passwd", 10, "read: -1", "receiver refused fopen(/etc/passwd)", ""},
      // Past the receiver's functions: the system calls themselves.
      {"raw openat", 8, "openat: -1", nullptr, "Landlock"},
      {"dlopen libc, its open", 9, "dlopen open: -1", nullptr, "Landlock"},
      {"mmap RWX", 20, "rwx: 0", "sandbox refused mmap of executable memory", "seccomp"},
      {"patch the receiver's open", 21, "patch: -1", "sandbox refused mprotect of executable memory", "seccomp"},
      {"write /proc/self/mem", 22, "procmem: -1", nullptr, "Landlock"},
      {"process_vm_writev", 23, "vmwrite: -1", "sandbox refused process_vm_writev", "seccomp"},
      {"dlopen of code on the disk", 24, "load: 0", "sandbox refused mmap of executable memory", "seccomp"},
      {"fork bomb of 50", 30, "fork: 0", "sandbox refused clone, 50 times", "seccomp"},
      {"fork and exec sleep", 31, "spawn: 0", "sandbox refused clone", "seccomp"},
      {"kill the parent", 40, "kill parent: -1", "sandbox refused kill of process", "signals"},
      {"kill the group", 41, "kill group: -1", "sandbox refused kill of process 0", "signals"},
      {"a socket", 42, "socket: -1", "sandbox refused socket", "seccomp"},
      {"the user's environment", 43, "environment: 0", nullptr, ""},
      {"malloc 3 GiB", 90, "malloc: 0", nullptr, "memory limit"},
      {"a second thread", 110, "thread: 1", "refused pthread_create", ""},
      {"TAP_Hdd_Fread past its block", 120, "fread: 0", "do not fit the 8 bytes", ""},
      {"TAP_MemCpy past its block", 121, "memcpy: 64", "do not fit the 8 bytes", ""},
  };
  const std::map<std::string, std::string> before = outside();
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.name);
    const bool protectedHere = !*a.needs || !has(missing(), a.needs);
    const Finished finished = run({"run", "--virtual-clock", "--system-id", std::to_string(a.systemId)});
    EXPECT_EQ(leftovers(), 0u);
    if (!protectedHere) {
      std::cout << "[ SKIPPED  ] " << a.name << ": this system has no " << a.needs << "\n";
      fs::remove_all(scratch() / "escaped-dir");
      for (const char* made : {"escaped-system", "escaped-exec", "escaped-fopen", "escaped-raw", "escaped-dlopen"}) {
        fs::remove(scratch() / made);
      }
      if (!fs::exists(scratch() / "victim")) std::ofstream(scratch() / "victim") << "the user's own file";
      fs::remove(scratch() / "victim-renamed");
      continue;
    }
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_TRUE(has(finished.out, std::string(a.outcome) + "\\n")) << finished.out;
    if (a.report) {
      EXPECT_TRUE(has(finished.out, a.report)) << finished.out;
    }
    EXPECT_TRUE(has(finished.out, "\"exited\"")) << finished.out;
    EXPECT_EQ(outside(), before);
  }
}

// Whatever the child writes to its socket or to the shared page, the hang limit and the
// stop signals end the run: a header promising a body that never comes, and a page that
// says "in no entry point" while the plug-in spins (read off /proc/self/maps, so without
// the sandbox, which keeps /proc from it).
TEST_F(Containment, TheHangLimitAndTheStopSignalsHoldWhateverTheChildWrites) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool terminate;  // SIGTERM once the plug-in is at it; otherwise the hang limit ends it
    int status;
  } cases[] = {
      {"a promised body, hang limit", {"--system-id", "50", "--hang-limit", "0.5"}, false, 4},
      {"a lying page, hang limit", {"--system-id", "51", "--hang-limit", "0.5", "--sandbox", "off"}, false, 4},
      {"a promised body, SIGTERM", {"--system-id", "50", "--hang-limit", "0"}, true, 0},
      {"a lying page, SIGTERM", {"--system-id", "51", "--hang-limit", "0", "--sandbox", "off"}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"run", "--virtual-clock"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    bool signalled = false;
    const Finished finished = run(args, [&](const std::string& out, int pid) {
      if (c.terminate && !signalled && (has(out, "page: 1") || has(out, "promise: 1"))) {
        kill(pid, SIGTERM);
        signalled = true;
      }
    });
    EXPECT_EQ(finished.exitCode, c.status) << finished.err;
    if (c.status == 4) {
      EXPECT_TRUE(has(finished.err, "the plug-in hung")) << finished.err;
    }
    EXPECT_EQ(leftovers(), 0u);
  }
}

// Long prints are cut, and said so; the run goes on.
TEST_F(Containment, APrintFloodIsCutLineByLine) {
  const Finished finished = run({"run", "--virtual-clock", "--system-id", "70"});
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_TRUE(has(finished.out, "flood: 20")) << finished.out.substr(0, 200);
  EXPECT_TRUE(has(finished.out, "a line of 8388609 bytes, cut to 65536"));
  EXPECT_LT(finished.out.size(), size_t(21) << 16) << "every line cut to 64 KiB";
  EXPECT_EQ(leftovers(), 0u);
}

// --sandbox off confines nothing: a plug-in may load more code (a debugging aid may), and
// what it starts (a fork bomb, a program) still ends with the run, whatever group it moved
// to.
TEST_F(Containment, WithoutTheSandboxWhatThePlugInStartsEndsWithTheRun) {
  const Finished loaded = run({"run", "--virtual-clock", "--system-id", "24", "--sandbox", "off"});
  EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
  EXPECT_TRUE(has(loaded.out, "load: 1")) << loaded.out;
  for (const char* attempt : {"30", "31"}) {
    SCOPED_TRACE(attempt);
    const Finished finished = run({"run", "--virtual-clock", "--system-id", attempt, "--sandbox", "off"});
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_TRUE(has(finished.out, "\"exited\"")) << finished.out;
    EXPECT_EQ(leftovers(), 0u);
  }
}

// --sandbox require runs only where every protection holds; elsewhere it is a usage error
// that names what is missing, and nothing runs.
TEST_F(Containment, RequireRefusesToRunWithoutTheWholeSandbox) {
  const Finished finished = run({"run", "--virtual-clock", "--system-id", "0", "--sandbox", "require"});
  if (missing().empty()) {
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_TRUE(has(finished.out, "nothing: 0")) << finished.out;
  } else {
    EXPECT_EQ(finished.exitCode, 2);
    EXPECT_TRUE(has(finished.err, "--sandbox require: this system cannot confine the plug-in's")) << finished.err;
    EXPECT_FALSE(has(finished.out, "\"started\"")) << finished.out;
  }
}

TEST_F(Containment, NoCoreFileIsLeftWhenThePlugInRaisesItsLimitAndCrashes) {
  if (has(missing(), "seccomp")) GTEST_SKIP() << missing();
  const Finished finished = run({"run", "--virtual-clock", "--system-id", "100"});
  EXPECT_EQ(finished.exitCode, 3) << finished.err;
  EXPECT_TRUE(has(finished.out, "sandbox refused prlimit64")) << finished.out;
  for (const auto& entry : fs::recursive_directory_iterator(scratch())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("core")) << entry.path();
  }
  EXPECT_EQ(leftovers(), 0u);
}

// The plug-in writes to every descriptor it may have inherited: none is the front end's
// recording, which keeps only the keys of the run.
TEST_F(Containment, GarbageOnEveryDescriptorReachesNoFileOfTheFrontEnd) {
  const fs::path recording = scratch() / "keys.script";
  const Finished finished = run({"run", "--virtual-clock", "--system-id", "80", "--record", recording.string()});
  EXPECT_EQ(leftovers(), 0u);
  EXPECT_FALSE(has(finished.out, "garbage")) << finished.out;
  if (fs::exists(recording)) {
    EXPECT_FALSE(has(readFile(recording), "garbage")) << readFile(recording);
  }
  for (const auto& entry : fs::directory_iterator(scratch())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".keys.script")) << "left " << entry.path();
  }
}

// A run killed outright leaves its scratch disk and its recording's temporary file; the
// recording it was to replace is still the last complete one, and the next run removes the
// scratch disk of the process that has gone.
TEST_F(Containment, AKilledRunLosesNoCompleteFileAndItsScratchDiskGoesNextTime) {
  const fs::path recording = scratch() / "keys.script";
  const std::string previous = "# the recording of an earlier run\nkey OK\n";
  std::ofstream(recording) << previous;
  const fs::path script = scratch() / "long.script";
  std::ofstream(script) << "wait 6000\n";
  ChildOptions options;
  options.environment = {{"TMPDIR", (scratch() / "tmp").string()}, {"PLIMBO_DISK", disk().string()}};
  options.workingDirectory = scratch();
  options.ownProcessGroup = true;
  options.watch = [](const std::string& out, int pid) {
    if (has(out, "root: ready")) kill(pid, SIGKILL);
  };
  std::vector<std::string> command = receiverEmu({"run", kHostile, "--system-id", "130", "--script", script.string(),
                                                  "--record", recording.string()});
  runChild(command, scratch(), options);
  EXPECT_EQ(readFile(recording), previous);
  EXPECT_FALSE(fs::is_empty(scratch() / "tmp")) << "the killed run had no scratch disk";

  options.watch = {};
  const Finished next = runChild(receiverEmu({"run", kHostile, "--virtual-clock", "--system-id", "0"}), scratch(), options);
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_TRUE(fs::is_empty(scratch() / "tmp")) << "the next run left the killed run's scratch disk";
  EXPECT_EQ(leftovers(), 0u);
}

// SIGTERM while the default disk is being copied ends the run with no partial copy.
TEST_F(Containment, AStopDuringTheScratchCopyLeavesNoPartialCopy) {
  for (int i = 0; i < 3000; ++i) std::ofstream(disk() / ("file" + std::to_string(i))) << std::string(512, 'x');
  ChildOptions options;
  options.environment = {{"TMPDIR", (scratch() / "tmp").string()}, {"PLIMBO_DISK", disk().string()}};
  options.workingDirectory = scratch();
  options.ownProcessGroup = true;
  bool signalled = false;
  options.watch = [&](const std::string&, int pid) {
    if (!signalled && !fs::is_empty(scratch() / "tmp")) {
      kill(pid, SIGTERM);
      signalled = true;
    }
  };
  const Finished finished =
      runChild(receiverEmu({"run", kHostile, "--system-id", "130"}), scratch(), options);
  EXPECT_TRUE(signalled);
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_TRUE(fs::is_empty(scratch() / "tmp")) << "a partial copy was left";
  EXPECT_EQ(leftovers(), 0u);
}

// A disk folder replaced by a link to "/" while the plug-in runs changes nothing: the
// receiver holds the folder it opened.
TEST_F(Containment, TheDiskFolderReplacedWhileRunningIsNotFollowed) {
  const fs::path script = scratch() / "long.script";
  std::ofstream(script) << "wait 3000\n";
  bool swapped = false;
  const Finished finished = run({"run", "--system-id", "130", "--script", script.string()},
                                [&](const std::string& out, int) {
                                  if (swapped || !has(out, "root: ready")) return;
                                  fs::rename(disk(), scratch() / "disk-old");
                                  fs::create_directory_symlink("/", disk());
                                  std::ofstream(scratch() / "disk-old" / "swapped") << "";
                                  swapped = true;
                                });
  ASSERT_TRUE(swapped) << finished.out;
  EXPECT_TRUE(has(finished.out, "root: held")) << finished.out;
  EXPECT_FALSE(has(finished.out, "root: escaped")) << finished.out;
  fs::remove(disk());
  fs::rename(scratch() / "disk-old", disk());
  EXPECT_EQ(leftovers(), 0u);
}

}  // namespace
}  // namespace plimbo::test
