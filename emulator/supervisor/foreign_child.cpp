/*
 * Runs a little-endian 32-bit MIPS plug-in from a build for another machine, by replacing a forked
 * child with qemu running the receiver build. On the parent's side the options become name=value
 * words on a command line, beside the numbers of two descriptors that stay open across the exec.
 * In the receiver build the same command line is read back into options and the child starts
 * serving. Writer and reader share nothing but those words, so an option must be spelled alike in
 * both, and an unknown name is passed over silently.
 */
#include "emulator/supervisor/foreign_child.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <linux/close_range.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "emulator/supervisor/child.h"
#include "emulator/supervisor/shared_page.h"

namespace emu::supervision {
namespace {

namespace fs = std::filesystem;

constexpr const char* kQemu = "qemu-mipsel";
constexpr const char* kSysroot = "/usr/mipsel-linux-gnu";

#if defined(__mips__)
constexpr bool kNativeMips = true;
#else
constexpr bool kNativeMips = false;
#endif

// The options a child needs, one word each ("systemId=22010"), and back.
std::vector<std::string> optionWords(const SupervisorOptions& o) {
  const Settings& s = o.settings;
  std::string terminals;
  for (int pts : s.openTerminals) {
    if (!terminals.empty()) terminals += ',';
    terminals += std::to_string(pts);
  }
  // The hide word packs four flags into one number: hideOsdInfo and hideCurTapTask alone give 1 |
  // 4, so "hide=5".
  return {
      "systemId=" + std::to_string(s.systemId),
      "remoteType=" + std::to_string(s.remoteType),
      "changeDirSwap=" + std::to_string(int(s.changeDirSuccessIsZero)),
      "hide=" + std::to_string(int(s.hideOsdInfo) | int(s.hideTapTask) << 1 | int(s.hideCurTapTask) << 2 |
                               int(s.failProgramDlopen) << 3),
      "terminals=" + terminals,
      "failNth=" + std::to_string(s.allocationFaults.failNth),
      "failPersistent=" + std::to_string(int(s.allocationFaults.persistent)),
      "failAbove=" + std::to_string(s.allocationFaults.failAbove),
      "virtualClock=" + std::to_string(int(s.virtualClock)),
      "trace=" + std::to_string(int(s.traceCalls)),
      "streamFrames=" + std::to_string(int(o.streamFrames)),
      "everyFrame=" + std::to_string(int(o.everyFrame)),
      "announce=" + std::to_string(int(o.announce)),
      "coreDumps=" + std::to_string(int(o.sandbox.coreDumps)),
      "sandbox=" + std::to_string(int(o.sandbox.mode)),
      "memoryLimit=" + std::to_string(o.sandbox.memoryLimit),
      "disk=" + s.diskRoot.string(),  // last: a path may hold any byte but a NUL
  };
}

// Text that does not start with a digit, or a number beyond 32 bits, leaves 0; reading stops at
// the first other character.
uint32_t number(std::string_view text) {
  uint32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Options without a word keep their defaults, and of two words with one name the later wins.
SupervisorOptions fromWords(std::span<const char* const> words) {
  SupervisorOptions o;
  Settings& s = o.settings;
  for (std::string_view word : words) {
    const size_t equals = word.find('=');
    if (equals == std::string_view::npos) continue;
    // Split at the first '=' only, so a disk path may contain more of them.
    const std::string_view name = word.substr(0, equals), value = word.substr(equals + 1);
    const uint32_t n = number(value);
    if (name == "systemId") s.systemId = n;
    if (name == "remoteType") s.remoteType = int(n);
    if (name == "changeDirSwap") s.changeDirSuccessIsZero = n != 0;
    if (name == "hide") {
      s.hideOsdInfo = n & 1, s.hideTapTask = n & 2, s.hideCurTapTask = n & 4, s.failProgramDlopen = n & 8;
    }
    if (name == "terminals") {
      // Drops the default list first: an empty value means no terminals.
      s.openTerminals.clear();
      for (size_t at = 0; at < value.size();) {
        // The last item has no comma, so the end of the text stands in for it: "0,3" gives 0 up to
        // index 1, then 3 up to index 3, and the next start, 4, ends the loop.
        const size_t comma = std::min(value.find(',', at), value.size());
        s.openTerminals.push_back(int(number(value.substr(at, comma - at))));
        at = comma + 1;
      }
    }
    if (name == "failNth") s.allocationFaults.failNth = n;
    if (name == "failPersistent") s.allocationFaults.persistent = n != 0;
    if (name == "failAbove") s.allocationFaults.failAbove = n;
    if (name == "virtualClock") s.virtualClock = n != 0;
    if (name == "trace") s.traceCalls = n != 0;
    if (name == "streamFrames") o.streamFrames = n != 0;
    if (name == "everyFrame") o.everyFrame = n != 0;
    if (name == "announce") o.announce = n != 0;
    if (name == "coreDumps") o.sandbox.coreDumps = n != 0;
    // A number above Off is ignored and the default mode stays.
    if (name == "sandbox" && n <= uint32_t(SandboxOptions::Mode::Off)) o.sandbox.mode = SandboxOptions::Mode(n);
    // Parsed straight into the field, since number() would turn 8589934592 (8 GiB) into 0.
    if (name == "memoryLimit") std::from_chars(value.data(), value.data() + value.size(), o.sandbox.memoryLimit);
    if (name == "disk") s.diskRoot = std::string(value);
  }
  return o;
}

// The receiver build of this program: named by the environment, or in the receiver build's
// folder beside this build's.
fs::path receiverBuild() {
  // A variable set to nothing counts as unset.
  if (const char* named = std::getenv("PLIMBO_RECEIVER_EMU"); named && *named) return named;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // Three steps up: /src/build/bin/receiver-emu leads to /src, then to
  // /src/build-mipsel/bin/receiver-emu.
  return self.parent_path().parent_path().parent_path() / "build-mipsel" / "bin" / "receiver-emu";
}

// Clears close-on-exec, the only descriptor flag, so that the descriptor survives execvp.
bool keepOpen(int fd) { return fcntl(fd, F_SETFD, 0) == 0; }

}  // namespace

bool isForeignPlugin(const fs::path& plugin) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  const int fd = ::open(plugin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // Twenty bytes reach just past the machine field, at offsets 18 and 19; a shorter file is not
  // foreign.
  unsigned char header[20] = {};
  const bool read = ::read(fd, header, sizeof header) == ssize_t(sizeof header);
  ::close(fd);
  if (!read || std::memcmp(header, ELFMAG, SELFMAG) != 0) return false;
  const uint16_t machine = uint16_t(header[18] | header[19] << 8);
  return !kNativeMips && header[EI_CLASS] == ELFCLASS32 && header[EI_DATA] == ELFDATA2LSB && machine == EM_MIPS;
}

std::string execForeignChild(int fd, int pageFd, const SupervisorOptions& options, const char* plugin) {
  const fs::path receiver = receiverBuild();
  std::error_code ec;
  // Checked before the exec, because execvp can only report that qemu itself did not start.
  if (!fs::is_regular_file(receiver, ec)) {
    return "the plug-in is built for the receiver, and the receiver build of receiver-emu is not at '" +
           receiver.string() + "' (make build-mipsel, or set PLIMBO_RECEIVER_EMU)";
  }
  if (!keepOpen(fd) || !keepOpen(pageFd)) return std::string("cannot pass the child its descriptors: ") + std::strerror(errno);
  // What the front end had open is none of the plug-in's: only the socket and the page pass.
  const int low = std::min(fd, pageFd), high = std::max(fd, pageFd);
  // With descriptors 5 and 9 the ranges are 3-4, 6-8 and 10 upwards; neighbours such as 5 and 6
  // leave an empty middle range, which is skipped. They are only marked, so they close when the
  // exec succeeds.
  for (auto [first, last] : {std::pair{3, low - 1}, std::pair{low + 1, high - 1}, std::pair{high + 1, INT_MAX}}) {
    if (first <= last) close_range(unsigned(first), unsigned(last), CLOSE_RANGE_CLOEXEC);
  }
  std::vector<std::string> words = {kQemu, "-L", kSysroot};
  // For a debugger: qemu's gdb stub, where the child waits for it before its first instruction.
  if (const char* port = std::getenv("PLIMBO_QEMU_GDB_PORT"); port && *port) words.insert(words.end(), {"-g", port});
  // qemu's own options must come before the program's path. What follows the path is the order
  // serveAsStartedChild() reads by position.
  words.insert(words.end(), {receiver.string(), "child", std::to_string(fd), std::to_string(pageFd), plugin});
  // gdb -p would see qemu: the receiver file's debugger goes through qemu's stub.
  SupervisorOptions childOptions = options;
  if (options.announce) {
    // The exec keeps the process id, so the one printed here is qemu's too.
    std::fprintf(stderr, "receiver-emu: %s runs under qemu in process %d (for gdb-multiarch, set "
                 "PLIMBO_QEMU_GDB_PORT; see the README)\n", fs::path(plugin).filename().c_str(), int(getpid()));
    childOptions.announce = false;
  }
  for (std::string& word : optionWords(childOptions)) words.push_back(std::move(word));
  std::vector<char*> argv;
  // These pointers go into the strings of `words`, which must not grow or change from here on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execvp(kQemu, argv.data());
  return std::string("the plug-in is built for the receiver, which runs under qemu-user: cannot run ") + kQemu +
         ": " + std::strerror(errno) + " (Debian's qemu-user)";
}

void serveAsStartedChild(std::span<const char* const> args) {
  // Returning, rather than failing, lets the caller go on with any other command line.
  if (args.size() < 4 || std::string_view(args[0]) != "child") return;
  const int fd = int(number(args[1])), pageFd = int(number(args[2]));
  // Descriptors 0 to 2 are the standard streams; an unreadable number comes out as 0 and is
  // refused here too.
  if (fd < 3 || pageFd < 3) return;
  // Sets again what keepOpen() cleared, so that a program started from here does not inherit the
  // socket or the page.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(pageFd, F_SETFD, FD_CLOEXEC);
  static SharedPage page(pageFd);
  serveAsChild(fd, page, fromWords(args.subspan(4)), args[3], true);
}

}  // namespace emu::supervision
