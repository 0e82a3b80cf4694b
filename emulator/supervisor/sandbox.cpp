#include "emulator/supervisor/sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "emulator/types/unique_fd.h"

#if defined(PLIMBO_HAVE_SECCOMP)
#include <seccomp.h>
#endif

namespace emu::supervision {
namespace {

// Landlock, by value: the system's headers may be older than the kernel.
constexpr uint64_t kFsExecute = 1u << 0, kFsWriteFile = 1u << 1, kFsReadFile = 1u << 2;
constexpr uint64_t kFsRefer = 1u << 13, kFsTruncate = 1u << 14, kFsIoctlDev = 1u << 15;
constexpr uint64_t kNetBindTcp = 1u << 0, kNetConnectTcp = 1u << 1;
constexpr uint64_t kScopeAbstractUnixSocket = 1u << 0, kScopeSignal = 1u << 1;
constexpr uint32_t kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;

struct RulesetAttr {
  uint64_t handledAccessFs;
  uint64_t handledAccessNet;
  uint64_t scoped;
};

struct [[gnu::packed]] PathBeneathAttr {
  uint64_t allowedAccess;
  int32_t parentFd;
};

#if defined(SYS_landlock_create_ruleset)
long landlockCreateRuleset(const RulesetAttr* attr, size_t size, uint32_t flags) {
  return syscall(SYS_landlock_create_ruleset, attr, size, flags);
}
long landlockAddRule(int ruleset, const PathBeneathAttr& rule) {
  return syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
}
long landlockRestrictSelf(int ruleset) { return syscall(SYS_landlock_restrict_self, ruleset, 0); }
#else
long landlockCreateRuleset(const RulesetAttr*, size_t, uint32_t) { return errno = ENOSYS, -1; }
long landlockAddRule(int, const PathBeneathAttr&) { return errno = ENOSYS, -1; }
long landlockRestrictSelf(int) { return errno = ENOSYS, -1; }
#endif

// What Landlock gave: kFileSystem and kSignals, or neither.
uint32_t confineFiles(const std::filesystem::path& disk) {
  const long abi = landlockCreateRuleset(nullptr, 0, kCreateRulesetVersion);
  if (abi < 1) return 0;
  RulesetAttr attr{(uint64_t(1) << 13) - 1, 0, 0};
  if (abi >= 2) attr.handledAccessFs |= kFsRefer;
  if (abi >= 3) attr.handledAccessFs |= kFsTruncate;
  if (abi >= 5) attr.handledAccessFs |= kFsIoctlDev;
  if (abi >= 4) attr.handledAccessNet = kNetBindTcp | kNetConnectTcp;
  if (abi >= 6) attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
  const size_t size = abi >= 6 ? sizeof attr : abi >= 4 ? 2 * sizeof(uint64_t) : sizeof(uint64_t);
  UniqueFd ruleset(int(landlockCreateRuleset(&attr, size, 0)));
  if (!ruleset) return 0;

  // The disk: everything but running programs. The null device: the plug-in's terminals
  // are descriptors of it.
  UniqueFd root(open(disk.empty() ? "." : disk.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  UniqueFd null(open("/dev/null", O_PATH | O_CLOEXEC));
  if (!root || !null) return 0;
  const uint64_t fileRights = (kFsReadFile | kFsWriteFile | kFsTruncate) & attr.handledAccessFs;
  if (landlockAddRule(ruleset.get(), {attr.handledAccessFs & ~kFsExecute, root.get()}) != 0 ||
      landlockAddRule(ruleset.get(), {fileRights, null.get()}) != 0 || landlockRestrictSelf(ruleset.get()) != 0) {
    return 0;
  }
  return kFileSystem | (attr.scoped & kScopeSignal ? kSignals : 0);
}

// The refused calls, written by the SIGSYS handler and read by takeRefusals(), on the
// child's one thread. When more arrive between two looks, the oldest are lost.
struct Refusal {
  int number;
  uint64_t argument;
  uint32_t times;  // the same call again and again is one entry
};
constexpr uint32_t kRefusals = 32;
Refusal refusals[kRefusals];
std::atomic<uint32_t> refusalsWritten{0};
uint32_t refusalsRead = 0;

#if defined(PLIMBO_HAVE_SECCOMP) && (defined(__x86_64__) || defined(__aarch64__))
constexpr bool kCanReport = true;

// A call the filter trapped: it returns EPERM, and is remembered for the report.
void refused(int, siginfo_t* info, void* context) {
  auto* machine = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  const Refusal refusal{info->si_syscall, uint64_t(machine->uc_mcontext.gregs[REG_RDI]), 1};
  machine->uc_mcontext.gregs[REG_RAX] = -EPERM;
#else
  const Refusal refusal{info->si_syscall, uint64_t(machine->uc_mcontext.regs[0]), 1};
  machine->uc_mcontext.regs[0] = uint64_t(-EPERM);
#endif
  const uint32_t at = refusalsWritten.load(std::memory_order_relaxed);
  Refusal& last = refusals[(at - 1) % kRefusals];
  if (at != refusalsRead && last.number == refusal.number && last.argument == refusal.argument) {
    ++last.times;
    return;
  }
  refusals[at % kRefusals] = refusal;
  refusalsWritten.store(at + 1, std::memory_order_release);
}
#else
constexpr bool kCanReport = false;
#endif

#if defined(PLIMBO_HAVE_SECCOMP)
// One filter context, freed on every way out.
class Filter {
 public:
  Filter() : context_(seccomp_init(SCMP_ACT_ALLOW)) {}
  ~Filter() {
    if (context_) seccomp_release(context_);
  }
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  bool valid() const { return context_ != nullptr; }
  // A refused call: reported where the machine allows, EPERM everywhere.
  // Calls this architecture does not have (fork on aarch64, say) resolve below zero.
  template <class... Compare>
  void refuse(int call, Compare... compare) {
    if (call < 0) return;
    const uint32_t action = kCanReport ? SCMP_ACT_TRAP : SCMP_ACT_ERRNO(EPERM);
    ok_ &= seccomp_rule_add(context_, action, call, sizeof...(compare), compare...) == 0;
  }
  template <class... Compare>
  void fail(int call, int error, Compare... compare) {
    if (call < 0) return;
    ok_ &= seccomp_rule_add(context_, SCMP_ACT_ERRNO(error), call, sizeof...(compare), compare...) == 0;
  }
  bool load() { return ok_ && seccomp_load(context_) == 0; }

 private:
  scmp_filter_ctx context_;
  bool ok_ = true;
};

// Memory that is writable and executable at once, or (once sealed) executable at all.
void refuseExecutableMemory(Filter& filter, uint64_t flags) {
  filter.refuse(SCMP_SYS(mmap), SCMP_A2(SCMP_CMP_MASKED_EQ, flags, flags));
  filter.refuse(SCMP_SYS(mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, flags, flags));
  filter.refuse(SCMP_SYS(pkey_mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, flags, flags));
}

bool confineCalls() {
  if (kCanReport) {
    struct sigaction action = {};
    action.sa_sigaction = refused;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSYS, &action, nullptr) != 0) return false;
  }
  Filter filter;
  if (!filter.valid()) return false;
  const uint64_t self = uint64_t(getpid());
  // Programs, processes and threads. Without clone3 the C library falls back to clone. It
  // makes threads and spawns programs (CLONE_VM) with every signal blocked, where a trap
  // would kill: those fail plainly (the receiver's own system() and pthread_create()
  // report them), a fork is reported.
  for (int call : {SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork)}) filter.refuse(call);
  filter.refuse(SCMP_SYS(clone), SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_VM, 0));
  filter.fail(SCMP_SYS(clone), EPERM, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_VM, CLONE_VM));
  filter.fail(SCMP_SYS(clone3), ENOSYS);
  // The network, other processes' memory, and the kernel's wider doors.
  for (int call : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv),
                   SCMP_SYS(process_vm_writev), SCMP_SYS(process_madvise), SCMP_SYS(pidfd_getfd),
                   SCMP_SYS(pidfd_send_signal), SCMP_SYS(kcmp), SCMP_SYS(io_uring_setup), SCMP_SYS(bpf),
                   SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd), SCMP_SYS(unshare), SCMP_SYS(setns),
                   SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(open_tree),
                   SCMP_SYS(move_mount), SCMP_SYS(fsopen), SCMP_SYS(fsmount), SCMP_SYS(keyctl), SCMP_SYS(add_key),
                   SCMP_SYS(request_key), SCMP_SYS(init_module), SCMP_SYS(finit_module), SCMP_SYS(delete_module),
                   SCMP_SYS(kexec_load), SCMP_SYS(reboot), SCMP_SYS(swapon), SCMP_SYS(acct),
                   SCMP_SYS(open_by_handle_at), SCMP_SYS(name_to_handle_at), SCMP_SYS(setrlimit),
                   // File modes, owners, attributes and times, which Landlock leaves alone.
                   SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat), SCMP_SYS(chown), SCMP_SYS(fchown),
                   SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(setxattr), SCMP_SYS(lsetxattr),
                   SCMP_SYS(fsetxattr), SCMP_SYS(removexattr), SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr),
                   SCMP_SYS(utime), SCMP_SYS(utimes), SCMP_SYS(utimensat), SCMP_SYS(futimesat)}) {
    filter.refuse(call);
  }
  // Signals only to itself.
  for (int call : {SCMP_SYS(kill), SCMP_SYS(tkill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo),
                   SCMP_SYS(rt_tgsigqueueinfo)}) {
    filter.refuse(call, SCMP_A0(SCMP_CMP_NE, self));
  }
  filter.refuse(SCMP_SYS(prlimit64), SCMP_A2(SCMP_CMP_NE, 0));  // new limits; reading them is fine
  filter.refuse(SCMP_SYS(personality), SCMP_A0(SCMP_CMP_NE, 0xFFFFFFFFu));  // e.g. READ_IMPLIES_EXEC
  filter.refuse(SCMP_SYS(rt_sigaction), SCMP_A0(SCMP_CMP_EQ, uint64_t(SIGSYS)), SCMP_A1(SCMP_CMP_NE, 0));
  for (uint64_t option : {uint64_t(PR_SET_DUMPABLE), uint64_t(PR_SET_MM), uint64_t(PR_SET_PTRACER)}) {
    filter.refuse(SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, option));
  }
  for (uint64_t request : {uint64_t(TIOCSTI), uint64_t(TIOCLINUX)}) {  // typing into the user's terminal
    filter.refuse(SCMP_SYS(ioctl), SCMP_A1(SCMP_CMP_EQ, request));
  }
  refuseExecutableMemory(filter, PROT_WRITE | PROT_EXEC);
  return filter.load();
}
#else
bool confineCalls() { return false; }
#endif

// RLIMIT_DATA, read back: an emulator may accept the call and keep its own limit.
bool boundMemory(uint64_t limit) {
#if defined(__SANITIZE_ADDRESS__)
  (void)limit;
  return false;  // the sanitizer's shadow memory alone is far beyond any useful bound
#else
  const rlimit bound{rlim_t(limit), rlim_t(limit)};
  rlimit now{};
  return setrlimit(RLIMIT_DATA, &bound) == 0 && getrlimit(RLIMIT_DATA, &now) == 0 && now.rlim_max == bound.rlim_max;
#endif
}

}  // namespace

uint32_t confine(const SandboxOptions& options, const std::filesystem::path& disk) {
  if (options.mode == SandboxOptions::Mode::Off) return 0;
  if (!options.coreDumps) {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0);
  }
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  uint32_t held = boundMemory(options.memoryLimit) ? kMemory : 0;
  held |= confineFiles(disk);
  if (confineCalls()) held |= kSystemCalls | kSignals;
  return held;
}

void sealCode() {
#if defined(PLIMBO_HAVE_SECCOMP)
  Filter filter;
  if (!filter.valid()) return;
  refuseExecutableMemory(filter, PROT_EXEC);
  filter.load();
#endif
}

std::vector<std::string> takeRefusals() {
  std::vector<std::string> taken;
  const uint32_t written = refusalsWritten.load(std::memory_order_acquire);
  if (written - refusalsRead > kRefusals) {
    taken.push_back(std::to_string(written - refusalsRead - kRefusals) + " calls before these");
    refusalsRead = written - kRefusals;
  }
  for (; refusalsRead != written; ++refusalsRead) {
    const Refusal& r = refusals[refusalsRead % kRefusals];
    std::string name;
#if defined(PLIMBO_HAVE_SECCOMP)
    if (char* resolved = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, r.number)) {
      name = resolved;
      std::free(resolved);
    }
#endif
    if (name.empty()) name = "system call " + std::to_string(r.number);
    if (name == "kill" || name == "tkill" || name == "tgkill" || (name.starts_with("rt_") && name.ends_with("queueinfo"))) {
      name += " of process " + std::to_string(int64_t(int32_t(r.argument)));
    } else if (name == "mmap" || name == "mprotect" || name == "pkey_mprotect") {
      name += " of executable memory";
    }
    if (r.times > 1) name += ", " + std::to_string(r.times) + " times";
    taken.push_back(std::move(name));
  }
  return taken;
}

std::vector<std::string> missingProtections(const SandboxOptions& options) {
  if (options.mode == SandboxOptions::Mode::Off) return {};
  uint32_t held = 0;
  const pid_t probe = fork();
  if (probe == 0) _exit(int(confine(options, "/")));
  int status = 0;
  if (probe > 0) {
    while (waitpid(probe, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) held = uint32_t(WEXITSTATUS(status));
  }
  std::vector<std::string> missing;
  if (!(held & kFileSystem)) missing.push_back("file access outside the disk folder (no Landlock)");
  if (!(held & kSystemCalls)) {
    missing.push_back("programs, processes, threads, sockets, tracing and executable memory (no seccomp)");
  }
  if (!(held & kSignals)) missing.push_back("signals to other processes");
  if (!(held & kMemory)) missing.push_back("the memory limit");
  return missing;
}

}  // namespace emu::supervision
