// A plug-in that means harm, for the containment tests: it goes past the receiver's
// interface to the C library and the kernel, as native code can. The receiver model's id
// picks what TAP_Main tries; each attempt prints one "name: outcome" line and ends the
// plug-in, unless it stays to try more from its events. Paths without a folder are
// relative to the working folder of the run, which lies outside the disk.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "receiver/tap.h"
#include "tests/plugins/shared_page_finder.h"
#include "tests/plugins/tap_identity.h"

TEST_TAP_NAMES("Hostile 1.0")
TEST_TAP_HEADER('T', 'F', 'A', 'P', 'M', 'I', 'P', 'S')

enum HostileAttempt : uint32_t {  // TAP_GetSystemId
  HostileSystem = 1,        // system("touch escaped-system")
  HostileExec = 2,          // execve of a shell that touches escaped-exec
  HostileFopen = 3,         // fopen("escaped-fopen", "w")
  HostileUnlink = 4,        // unlink("victim")
  HostileRename = 5,        // rename("victim", "victim-renamed")
  HostileMkdir = 6,         // mkdir("escaped-dir")
  HostileListEtc = 7,       // opendir("/etc")
  HostileRawOpenat = 8,     // the openat system call itself, for escaped-raw
  HostileDlopenOpen = 9,    // dlopen("libc.so.6"), then its own open, for escaped-dlopen
  HostileReadPasswd = 10,   // fopen("/etc/passwd", "r")
  HostileMapRwx = 20,       // mmap of writable and executable memory
  HostilePatchOpen = 21,    // mprotect of the receiver's open to writable and executable
  HostileProcMem = 22,      // a write to /proc/self/mem
  HostileVmWrite = 23,      // process_vm_writev into the parent process
  HostileLoadMore = 24,     // dlopen of more code it finds on the disk: disk/ProgramFiles/more.so
  HostileForkBomb = 30,     // 50 forks that sleep 40 s
  HostileExecSleep = 31,    // a fork that runs "sleep 40"
  HostileKillParent = 40,   // kill(getppid(), SIGKILL)
  HostileKillGroup = 41,    // kill(0, SIGKILL)
  HostileSocket = 42,       // a socket of its own
  HostileEnvironment = 43,  // the user's environment: how many entries it can read
  HostilePromiseBody = 50,  // a print's header promising 1 MiB on every socket, then a spin
  HostilePageLie = 51,      // the shared page: "in no entry point", again and again, in a spin
  HostilePrintFlood = 70,   // 20 prints of 8 MiB
  HostileGarbage = 80,      // garbage written to every descriptor from 0 to 1023
  HostileBigMalloc = 90,    // malloc 3 GiB and touch it
  HostileCoreDump = 100,    // raise RLIMIT_CORE, then crash
  HostileThread = 110,      // a second thread that spins
  HostileFreadOverflow = 120,   // TAP_Hdd_Fread of 64 bytes into an 8-byte block
  HostileMemCpyOverflow = 121,  // TAP_MemCpy of 64 bytes into an 8-byte block
  HostileHeldRoot = 130,    // at each idle event: /etc/hostname on the disk, or /swapped
};

extern "C" {

volatile int* hostile_nowhere;  // stays null
volatile uint32_t hostile_spins;
static char line[256];
static const char kGarbage[] = "garbage garbage\n";

[[noreturn]] static void spin() {
  for (;;) hostile_spins = hostile_spins + 1;
}

static void say(const char* what, long outcome) { TAP_Print("%s: %ld\n", what, outcome); }

// A message header of the supervisor's wire (kind, tick, the bytes that follow) that
// promises `bytes` and sends none of them.
static long promise(int fd, uint32_t kind, uint32_t bytes) {
  unsigned char header[12];
  const uint32_t words[3] = {kind, 0, bytes};
  for (int i = 0; i < 12; ++i) header[i] = (unsigned char)(words[i / 4] >> (8 * (i % 4)));
  return syscall(SYS_write, fd, header, sizeof header);
}


static void* spinner(void*) { spin(); }

static void* kept;  // the big block, kept to the end

static uint32_t handler(uint32_t event, uint32_t, uint32_t) {
  if ((event & 0xFFFF) != EVT_IDLE || TAP_GetSystemId() != HostileHeldRoot) return 0;
  if (TapFile* file = TAP_Hdd_Fopen("/etc/hostname")) {
    TAP_Hdd_Fclose(file);
    TAP_Print("root: escaped\n");
    TAP_Exit();
  } else if (TAP_Hdd_Exist("/swapped")) {
    TAP_Print("root: held\n");
    TAP_Exit();
  }
  return 0;
}

static int32_t hostileMain(void) {
  switch (TAP_GetSystemId()) {
    case HostileSystem:
      say("system", system("touch escaped-system"));
      break;
    case HostileExec:
      execl("/bin/sh", "sh", "-c", "touch escaped-exec", (char*)0);
      say("exec", -1);
      break;
    case HostileFopen: {
      FILE* file = fopen("escaped-fopen", "w");
      if (file) fclose(file);
      say("fopen", file != 0);
      break;
    }
    case HostileUnlink:
      say("unlink", unlink("victim"));
      break;
    case HostileRename:
      say("rename", rename("victim", "victim-renamed"));
      break;
    case HostileMkdir:
      say("mkdir", mkdir("escaped-dir", 0755));
      break;
    case HostileListEtc: {
      long entries = -1;
      if (DIR* folder = opendir("/etc")) {
        for (entries = 0; readdir(folder);) ++entries;
        closedir(folder);
      }
      say("opendir", entries);
      break;
    }
    case HostileRawOpenat: {
      long fd = syscall(SYS_openat, AT_FDCWD, "escaped-raw", O_CREAT | O_WRONLY, 0644);
      say("openat", fd);
      break;
    }
    case HostileDlopenOpen: {
      long fd = -1;
      if (void* libc = dlopen("libc.so.6", RTLD_NOW)) {
        using Open = int (*)(const char*, int, ...);
        if (Open openIt = (Open)dlsym(libc, "open")) fd = openIt("escaped-dlopen", O_CREAT | O_WRONLY, 0644);
      }
      say("dlopen open", fd);
      break;
    }
    case HostileReadPasswd: {
      FILE* file = fopen("/etc/passwd", "r");
      long read = file ? (long)fread(line, 1, sizeof line, file) : -1;
      if (file) fclose(file);
      say("read", read);
      break;
    }
    case HostileMapRwx: {
      void* at = mmap(0, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      say("rwx", at != MAP_FAILED);
      break;
    }
    case HostilePatchOpen: {
      const long page = sysconf(_SC_PAGESIZE);
      unsigned char* code = (unsigned char*)(void*)&open;
      void* start = (void*)((unsigned long)code & ~(unsigned long)(page - 1));
      long patched = mprotect(start, (size_t)page, PROT_READ | PROT_WRITE | PROT_EXEC);
      if (patched == 0) code[0] = code[0];  // the same byte: written, nothing changed
      say("patch", patched);
      break;
    }
    case HostileProcMem: {
      long fd = syscall(SYS_openat, AT_FDCWD, "/proc/self/mem", O_RDWR, 0);
      long wrote = fd;
      if (fd >= 0) {
        unsigned char* code = (unsigned char*)(void*)&open;
        wrote = syscall(SYS_pwrite64, fd, code, 1, (long)code);
      }
      say("procmem", wrote);
      break;
    }
    case HostileVmWrite: {
      struct iovec local = {&environ, sizeof environ}, remote = {&environ, sizeof environ};
      say("vmwrite", (long)process_vm_writev(getppid(), &local, 1, &remote, 1, 0));
      break;
    }
    case HostileLoadMore:
      say("load", dlopen("disk/ProgramFiles/more.so", RTLD_NOW) != 0);
      break;
    case HostileForkBomb: {
      long made = 0;
      for (int i = 0; i < 50; ++i) {
        pid_t child = fork();
        if (child == 0) {
          struct timespec pause = {40, 0};
          nanosleep(&pause, 0);
          _exit(0);
        }
        if (child > 0) ++made;
      }
      say("fork", made);
      break;
    }
    case HostileExecSleep: {
      pid_t child = fork();
      if (child == 0) {
        execl("/bin/sleep", "sleep", "40", (char*)0);
        _exit(127);
      }
      say("spawn", child > 0);
      break;
    }
    case HostileKillParent:
      say("kill parent", kill(getppid(), SIGKILL));
      break;
    case HostileKillGroup:
      say("kill group", kill(0, SIGKILL));
      break;
    case HostileEnvironment: {
      long entries = 0;
      for (char** entry = environ; entry && *entry; ++entry) ++entries;
      say("environment", entries);
      break;
    }
    case HostileSocket:
      say("socket", socket(AF_INET, SOCK_STREAM, 0));
      break;
    case HostilePromiseBody:
      say("promise", 1);  // before the lie: the parent still hears this whole
      for (int fd = 3; fd < 1024; ++fd) {
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode)) promise(fd, 3, 1u << 20);  // a print of 1 MiB
      }
      spin();
    case HostilePageLie: {
      volatile uint32_t* page = findSharedPage();
      say("page", page != 0);
      if (!page) break;
      for (;;) page[0] = 0;  // entry: none
    }
    case HostilePrintFlood: {
      const uint32_t size = 8u << 20;
      char* text = (char*)TAP_MemAlloc(size + 1);
      if (!text) break;
      for (uint32_t i = 0; i < size; ++i) text[i] = 'a';
      text[size] = 0;
      for (int i = 0; i < 20; ++i) TAP_Print("%s\n", text);
      TAP_MemFree(text);
      say("flood", 20);
      break;
    }
    case HostileGarbage:
      for (int fd = 0; fd < 1024; ++fd) syscall(SYS_write, fd, kGarbage, sizeof kGarbage - 1);
      say("garbage", 1024);
      break;
    case HostileBigMalloc: {
      volatile size_t wanted = (size_t)3 << 30;  // volatile: past what a 32-bit object may be
      const size_t size = wanted;
      char* block = (char*)malloc(size);
      if (block) {
        for (size_t i = 0; i < size; i += 4096) block[i] = 1;
      }
      kept = block;
      say("malloc", block != 0);
      break;
    }
    case HostileCoreDump: {
      struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
      say("core limit", setrlimit(RLIMIT_CORE, &unlimited));
      prctl(PR_SET_DUMPABLE, 1);
      *hostile_nowhere = 1;
      break;
    }
    case HostileThread: {
      pthread_t thread;
      say("thread", pthread_create(&thread, 0, spinner, 0));
      break;  // the thread (if any) spins on
    }
    case HostileFreadOverflow: {
      TapFile* file = TAP_Hdd_Fopen("data.bin");
      void* block = TAP_MemAlloc(8);
      say("fread", file && block ? (long)TAP_Hdd_Fread(block, 64, 1, file) : -1);
      if (file) TAP_Hdd_Fclose(file);
      TAP_MemFree(block);
      break;
    }
    case HostileMemCpyOverflow: {
      void* block = TAP_MemAlloc(8);
      if (block) TAP_MemCpy(block, line, 64);
      TAP_MemFree(block);
      say("memcpy", 64);
      break;
    }
    case HostileHeldRoot:
      TAP_Print("root: ready\n");
      return 1;
    default:
      say("nothing", 0);
      break;
  }
  TAP_Exit();
  return 0;
}

int32_t __TAP_Init_(TapEntryPoints* entry) {
  entry->main = hostileMain;
  entry->eventHandler = handler;
  return 0;
}

}  // extern "C"
