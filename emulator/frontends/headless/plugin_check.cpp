/*
 * Turns the verdict that checkPluginFile reaches on a plug-in file into a printed report and an
 * exit status. checkCommand accepts a single file name and passes it to checkPlugin, which prints
 * the identity when there is one, then the verdict, then the refusals. Each refusal is looked up
 * by hintFor in a table of known phrases, and the advice found is printed beneath it. Results go
 * to one stream and complaints about the command line or an unreadable file to the other.
 */
#include "emulator/frontends/headless/plugin_check.h"

#include <cstdio>
#include <vector>

#include "emulator/core/plugin_check.h"
#include "emulator/frontends/common/receiver_setup.h"
#include "emulator/types/printable.h"

namespace emu::headless {

using namespace emu::frontends;

namespace {

#if defined(__mips__)
// The advice depends on the machine this program was compiled for, so the text is chosen at build
// time and shared by two entries of the table below.
constexpr std::string_view kOtherMachine =
    "this receiver-emu is the receiver's own (32-bit little-endian MIPS): of a PC build it reads the identity "
    "and links, the PC's receiver-emu makes the loader's checks";
#else
constexpr std::string_view kOtherMachine =
    "this receiver-emu runs PC builds (x86-64): of a receiver build (32-bit little-endian MIPS) it reads the "
    "identity and links, the receiver build's receiver-emu (under qemu-mipsel) makes the loader's checks";
#endif

// Both views point at string literals, which last as long as the program.
struct Hint {
  std::string_view reason;  // a part of the loader's reason
  std::string_view advice;
};

// The order counts, because hintFor stops at the first entry whose phrase occurs in the reason. A
// short phrase such as "machine" matches many sentences, so a more specific one that contains it
// belongs above it. The phrases must follow the loader's wording: if that changes, the hint just
// disappears and nothing reports it.
constexpr Hint kHints[] = {
    {"executable stack",
     "an executable stack comes from the C library's start files or from assembly without a .note.GNU-stack "
     "section: link with -nostdlib and then -lgcc (add_receiver_plugin does), or pass -Wl,-z,noexecstack"},
    {"symbol versions", "its calls carry the C library's versions: it was linked with the C library; link with "
                        "-nostdlib and then -lgcc, and nothing of the C library (add_receiver_plugin does)"},
    {"it needs the shared library", "linked with a shared library: link with -nostdlib and then -lgcc, and nothing "
                                    "of the C library (add_receiver_plugin does)"},
    {"no entry point", "define int32_t __TAP_Init_(TapEntryPoints*) that fills in the start function and the event "
                       "handler; in C++ inside extern \"C\""},
    {"which this receiver does not implement", "receiver-emu --list-calls lists the calls there are"},
    {"machine", kOtherMachine},
    {"not a plug-in for this receiver", kOtherMachine},
    {"no ._tap_header", "no identity block: put TAP_IDENTITY_BLOCK (receiver/tap_identity.h) in one source of the "
                        "plug-in, listed as IDENTITY in add_receiver_plugin"},
    {"TFAPMIPS", "the identity block is damaged: make it with TAP_IDENTITY_BLOCK (receiver/tap_identity.h)"},
    {"not a shared object", "a plug-in is a shared object: build it with -shared -fPIC (add_receiver_plugin does)"},
    {"thread-local", "a plug-in has no thread-local variables (thread_local, _Thread_local, or errno of the C "
                     "library)"},
    {"relocations of its code", "compile every source with -fPIC (add_receiver_plugin does)"},
    {"more memory than a receiver has", "large tables belong on the disk, read with TAP_Hdd_Fread"},
    {"more than a receiver holds", "large tables belong on the disk, read with TAP_Hdd_Fread"},
};

}  // namespace

void listCalls(std::ostream& out) {
  for (std::string_view name : interfaceCalls()) out << name << "\n";
}

// A plain, case-sensitive substring search. A reason without a match gives an empty string, which
// checkPlugin takes as no hint line.
std::string hintFor(std::string_view reason) {
  for (const Hint& hint : kHints) {
    if (reason.find(hint.reason) != std::string_view::npos) return std::string(hint.advice);
  }
  return {};
}

namespace {

void printIdentity(const PluginIdentity& id, std::ostream& out) {
  // "0x" and eight digits with the closing null take 11 bytes, so 16 are enough for a 32-bit
  // value. The id is padded with zeros, 0x1001 becoming 0x00001001; the version below is not.
  char idText[16];
  std::snprintf(idText, sizeof idText, "0x%08X", id.id);
  char version[16];
  std::snprintf(version, sizeof version, "0x%X", id.headerVersion);
  out << "program:     " << printable(id.programName) << "\n"
      << "author:      " << printable(id.authorName) << "\n"
      << "description: " << printable(id.description) << "\n"
      << "etc:         " << printable(id.etcInfo) << "\n"
      << "id:          " << idText << "\n"
      << "header:      TFAPMIPS version " << version << "\n";
}

}  // namespace

int checkPlugin(const std::filesystem::path& file, std::ostream& out, std::ostream& errors) {
  Expected<PluginVerdict> verdict = checkPluginFile(file);
  // No verdict means the file could not be judged, which is a different status from a refusal, and
  // nothing has been written to `out` by then.
  if (!verdict) {
    report(errors, file.string() + ": " + verdict.error());
    return kExitBadInput;
  }
  // The identity comes before the verdict and does not depend on it, so a refused file still shows
  // whose it is.
  if (verdict->identity) printIdentity(*verdict->identity, out);
  const std::vector<std::string>& refusals = verdict->refusals;
  if (refusals.empty()) {
    out << "verdict:     accepted\n";
    return kExitDone;
  }
  out << "verdict:     refused\n";
  for (const std::string& reason : refusals) {
    out << "  - " << printable(reason) << "\n";
    // The lookup uses the reason as the loader gave it, not the printable form, so that the
    // phrases are compared with the original wording.
    const std::string hint = hintFor(reason);
    if (!hint.empty()) out << "    hint: " << hint << "\n";
  }
  return kExitFailed;
}

std::string checkUsage() {
  return "Usage: receiver-emu check FILE\n"
         "\n"
         "Reads a plug-in file as the receiver does before it loads it, without running any of\n"
         "its code, and prints its identity block and the verdict: accepted, or refused with\n"
         "every reason and a hint for the common mistakes (linked with the C library, an\n"
         "executable stack, no entry point __TAP_Init_, a call the receiver does not have, a\n"
         "file for another machine). It checks files for the machine it was built for.\n"
         "\n"
         "Exit status: 0 accepted, 1 refused, 2 for a bad command line or a file that cannot\n"
         "be read.\n";
}

int checkCommand(std::span<const char* const> args, std::ostream& out, std::ostream& errors) {
  if (args.size() == 1 && (std::string_view(args[0]) == "--help" || std::string_view(args[0]) == "-h")) {
    out << checkUsage();
    return kExitDone;
  }
  // Anything else with two dashes is taken for a mistyped option, not a file. A file whose name
  // does start that way can be given as "./--name".
  if (args.size() != 1 || std::string_view(args[0]).starts_with("--")) {
    report(errors, "check takes one plug-in file (see receiver-emu check --help)");
    return kExitBadInput;
  }
  return checkPlugin(args[0], out, errors);
}

}  // namespace emu::headless
