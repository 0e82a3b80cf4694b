/*
 * Reads plug-in files and takes from them their identity and their dynamic links. readPluginFile()
 * is the path towards loading: it reads the bytes, checks the header and the loader's tables for
 * this machine, and only then reads the identity. readPluginIdentity() and readPluginLinks() skip
 * the loader checks and choose a 64-bit or 32-bit layout from the file itself, so they work for
 * either machine. Both go through SectionTable, which finds sections by name and keeps each one
 * inside the file.
 */
#include "emulator/loader/plugin_file.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "emulator/loader/c_library.h"
#include "emulator/loader/load_check.h"
#include "emulator/types/unique_fd.h"

namespace emu {

namespace {

#if defined(__mips__)
constexpr uint16_t kMachine = EM_MIPS;
constexpr const char* kMachineName = "32-bit little-endian MIPS";
#elif defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
constexpr const char* kMachineName = "x86-64";
#else
#error "the PC receiver loads plug-ins for x86-64 or mipsel only"
#endif
// Class and byte order follow the build, so checkPluginHeader() accepts only files that this very
// process could load.
constexpr uint8_t kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr uint8_t kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

using Ehdr = ElfW(Ehdr);

// The two machines plug-in files are built for, the PC's and the receiver's: their
// identity and links can be read on either, the loader's tables only on their own.
struct Elf64 {
  using Ehdr = Elf64_Ehdr;
  using Shdr = Elf64_Shdr;
  using Sym = Elf64_Sym;
  using Dyn = Elf64_Dyn;
  // These hide the constants of the same names above: E::kMachine is the machine of the file's
  // layout, not the one this program was built for.
  static constexpr uint8_t kClass = ELFCLASS64;
  static constexpr uint16_t kMachine = EM_X86_64;
};
struct Elf32 {
  using Ehdr = Elf32_Ehdr;
  using Shdr = Elf32_Shdr;
  using Sym = Elf32_Sym;
  using Dyn = Elf32_Dyn;
  static constexpr uint8_t kClass = ELFCLASS32;
  static constexpr uint16_t kMachine = EM_MIPS;
};

// A little-endian shared object for machine E.
template <class E>
bool isSharedObjectFor(std::span<const uint8_t> file) {
  // The size test must come first, because the lines after it read the identification bytes and
  // copy a whole header.
  if (file.size() < sizeof(typename E::Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return false;
  if (file[EI_CLASS] != E::kClass || file[EI_DATA] != ELFDATA2LSB) return false;
  typename E::Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  return header.e_machine == E::kMachine && header.e_type == ET_DYN;
}

// Holds a copy of the section headers but only views of the file's bytes, so the file must outlive
// the table and the spans find() returns.
template <class E>
class SectionTable {
  using Ehdr = typename E::Ehdr;
  using Shdr = typename E::Shdr;


 public:
  // The file must be at least as long as its ELF header, which isSharedObjectFor() has established
  // for the callers here.
  static Expected<SectionTable> read(std::span<const uint8_t> file) {
    Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (header.e_shentsize != sizeof(Shdr)) return Error{"section headers of an unknown size"};
    uint64_t tableSize = uint64_t(header.e_shnum) * sizeof(Shdr);
    // The offset is compared before it is subtracted, so nothing wraps. In a file of 1000 bytes, a
    // table at 800 with four 64-byte headers needs 256 bytes where 200 remain, and is refused.
    if (header.e_shnum == 0 || header.e_shoff > file.size() || tableSize > file.size() - header.e_shoff) {
      return Error{"the section table lies outside the file (truncated?)"};
    }
    if (header.e_shstrndx >= header.e_shnum) return Error{"no section name table"};
    SectionTable table;
    table.file_ = file;
    table.headers_.resize(header.e_shnum);
    std::memcpy(table.headers_.data(), file.data() + header.e_shoff, header.e_shnum * sizeof(Shdr));
    std::optional<std::span<const uint8_t>> names = table.contents(table.headers_[header.e_shstrndx]);
    if (!names) return Error{"the section name table lies outside the file (truncated?)"};
    table.names_ = *names;
    return table;
  }

  // The named section's bytes; nothing when it is missing; an error when it lies outside.
  Expected<std::optional<std::span<const uint8_t>>> find(std::string_view name) const {
    for (const Shdr& section : headers_) {
      // A section whose name lies outside the name table is passed over, not treated as an error;
      // it simply cannot be found.
      if (section.sh_name >= names_.size()) continue;
      const char* begin = reinterpret_cast<const char*>(names_.data()) + section.sh_name;
      // Bounded by what is left of the name table, since a damaged last name may have no zero
      // byte.
      size_t length = strnlen(begin, names_.size() - section.sh_name);
      if (std::string_view(begin, length) != name) continue;
      // The identity is read from the file: a section that only reserves memory has none.
      if (section.sh_type == SHT_NOBITS) return Error{"section " + std::string(name) + " has no contents in the file"};
      std::optional<std::span<const uint8_t>> bytes = contents(section);
      if (!bytes) return Error{"section " + std::string(name) + " lies outside the file (truncated?)"};
      return std::optional(*bytes);
    }
    return std::optional<std::span<const uint8_t>>();
  }

 private:
  std::optional<std::span<const uint8_t>> contents(const Shdr& section) const {
    // Such a section takes no space in the file, so its offset and size are not measured against
    // it.
    if (section.sh_type == SHT_NOBITS) return std::span<const uint8_t>();
    if (section.sh_offset > file_.size() || section.sh_size > file_.size() - section.sh_offset) {
      return std::nullopt;
    }
    return file_.subspan(section.sh_offset, section.sh_size);
  }

  std::span<const uint8_t> file_;
  std::vector<Shdr> headers_;
  std::span<const uint8_t> names_;
};

// The text ends at the first zero byte or, without one, at the end of the section.
std::string text(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  const char* begin = reinterpret_cast<const char*>(bytes.data());
  return std::string(begin, strnlen(begin, bytes.size()));
}

// Gives 0 when fewer than four bytes lie at `at`, so a short section reads as 0 and is not an
// error.
uint32_t word(std::span<const uint8_t> bytes, size_t at) {
  uint32_t value = 0;
  if (bytes.size() >= at + 4) std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

}  // namespace

Status checkPluginHeader(std::span<const uint8_t> file) {
  if (file.size() < sizeof(Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
    return Error{"not an ELF file"};
  }
  // Class and byte order are tested before the header is copied, because they decide whether its
  // fields can be read with this layout at all.
  if (file[EI_CLASS] != kClass || file[EI_DATA] != kData) {
    return Error{std::string("not a plug-in for this receiver (") + kMachineName + " wanted)"};
  }
  Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  if (header.e_machine != kMachine) {
    return Error{"built for machine " + std::to_string(header.e_machine) + ", not " + kMachineName};
  }
  if (header.e_type != ET_DYN) return Error{"not a shared object"};
  return {};
}

Expected<PluginIdentity> parsePluginFile(std::span<const uint8_t> file) {
  // This has to pass before checkLoadable(), which reads the ELF header without testing the file's
  // size.
  if (Status header = checkPluginHeader(file); !header) return Error{header.error()};
  if (Status loadable = checkLoadable(file); !loadable) return Error{loadable.error()};
  return readPluginIdentity(file);
}

namespace {

template <class E>
Expected<PluginIdentity> identityOf(std::span<const uint8_t> file) {
  Expected<SectionTable<E>> sections = SectionTable<E>::read(file);
  if (!sections) return Error{sections.error()};

  auto section = [&](std::string_view name) { return sections->find(name); };
  auto tapHeader = section("._tap_header");
  if (!tapHeader) return Error{tapHeader.error()};
  if (!*tapHeader) return Error{"no ._tap_header section: not a TAP"};
  std::span<const uint8_t> magic = **tapHeader;
  // The 12 bytes are the eight letters and the 32-bit version that word() reads after them.
  if (magic.size() < 12 || std::memcmp(magic.data(), "TFAPMIPS", 8) != 0) {
    return Error{"._tap_header does not begin with TFAPMIPS"};
  }
  PluginIdentity identity;
  identity.headerVersion = word(magic, 8);
  struct Field {
    const char* name;
    std::string* text;
  };
  // These sections are optional: a missing one leaves its string empty, while one that lies
  // outside the file refuses the plug-in.
  for (Field field : {Field{"._tap_program_name", &identity.programName},
                      Field{"._tap_author_name", &identity.authorName},
                      Field{"._tap_description", &identity.description},
                      Field{"._tap_etcinfo", &identity.etcInfo}}) {
    auto bytes = section(field.name);
    if (!bytes) return Error{bytes.error()};
    if (*bytes) *field.text = text(**bytes);
  }
  auto id = section("._tap_id");
  if (!id) return Error{id.error()};
  if (*id) identity.id = word(**id, 0);
  return identity;
}

// Sorts the global and weak dynamic symbols into those the plug-in wants and those it offers, then
// lists the libraries it names. The sections are found by name, so this works without the loader's
// view of the file.
template <class E>
Expected<PluginLinks> linksOf(std::span<const uint8_t> file) {
  using Sym = typename E::Sym;
  using Dyn = typename E::Dyn;
  Expected<SectionTable<E>> sections = SectionTable<E>::read(file);
  if (!sections) return Error{sections.error()};
  auto symbols = sections->find(".dynsym");
  auto names = sections->find(".dynstr");
  auto dynamic = sections->find(".dynamic");
  if (!symbols || !names || !dynamic) return Error{"the dynamic sections lie outside the file (truncated?)"};
  if (!*symbols || !*names) return Error{"no dynamic symbol table"};
  std::span<const uint8_t> table = **symbols, text = **names;
  // An offset outside the string table gives an empty name, not an error.
  auto name = [&](uint64_t at) { return at < text.size() ? std::string(reinterpret_cast<const char*>(text.data()) + at, strnlen(reinterpret_cast<const char*>(text.data()) + at, text.size() - at)) : std::string(); };
  PluginLinks links;
  // A partial entry at the end is ignored: with 24-byte entries, 100 bytes give the symbols at 24,
  // 48 and 72.
  for (size_t at = sizeof(Sym); at + sizeof(Sym) <= table.size(); at += sizeof(Sym)) {  // entry 0 is empty
    Sym sym;
    std::memcpy(&sym, table.data() + at, sizeof sym);
    const int binding = ELF32_ST_BIND(sym.st_info);  // the same in both classes
    if (binding != STB_GLOBAL && binding != STB_WEAK) continue;
    (sym.st_shndx == SHN_UNDEF ? links.undefined : links.defined).push_back(name(sym.st_name));
  }
  // A file without this section still gives its symbols, with no libraries listed.
  if (*dynamic) {
    std::span<const uint8_t> entries = **dynamic;
    for (size_t at = 0; at + sizeof(Dyn) <= entries.size(); at += sizeof(Dyn)) {
      Dyn entry;
      std::memcpy(&entry, entries.data() + at, sizeof entry);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_NEEDED) links.needed.push_back(name(entry.d_un.d_val));
    }
  }
  return links;
}

}  // namespace

std::optional<std::string> pluginMachine(std::span<const uint8_t> file) {
  if (isSharedObjectFor<Elf64>(file)) return std::string("x86-64");
  if (isSharedObjectFor<Elf32>(file)) return std::string("32-bit little-endian MIPS");
  return std::nullopt;
}

Expected<PluginIdentity> readPluginIdentity(std::span<const uint8_t> file) {
  if (isSharedObjectFor<Elf64>(file)) return identityOf<Elf64>(file);
  if (isSharedObjectFor<Elf32>(file)) return identityOf<Elf32>(file);
  // Neither layout fits, so the header check is run for its message, which is worded for the
  // machine of this build.
  return Error{checkPluginHeader(file).error()};
}

Expected<PluginLinks> readPluginLinks(std::span<const uint8_t> file) {
  if (isSharedObjectFor<Elf64>(file)) return linksOf<Elf64>(file);
  if (isSharedObjectFor<Elf32>(file)) return linksOf<Elf32>(file);
  return Error{checkPluginHeader(file).error()};
}

Expected<std::vector<uint8_t>> readPluginBytes(const std::filesystem::path& file) {
  auto failed = [](const char* what) { return Error{std::string("cannot read the file: ") + what}; };
  // Opened without waiting, so that a pipe or a device never holds the receiver up.
  UniqueFd fd(real::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
  if (!fd) return failed(std::strerror(errno));
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return failed(std::strerror(errno));
  // Tested on the open descriptor, so the answer is about the very file that is read below.
  if (!S_ISREG(info.st_mode)) return failed("not a file");
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (uint64_t(info.st_size) > kMaxPluginFileBytes) {
    return Error{std::to_string(info.st_size) + " bytes, more than a receiver holds (" +
                 std::to_string(kMaxPluginFileBytes) + ")"};
  }
  std::vector<uint8_t> bytes(size_t(info.st_size));
  size_t done = 0;
  // pread may return less than was asked for, so the loop goes on from `done` until the size seen
  // by fstat is reached. A signal only repeats the call.
  while (done < bytes.size()) {
    ssize_t got = pread(fd.get(), bytes.data() + done, bytes.size() - done, off_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(std::strerror(errno));
    // Without this a file cut short during the read would keep the loop running for ever, as pread
    // gives 0 at the end.
    if (got == 0) return failed("the file got shorter while it was read");
    done += size_t(got);
  }
  return bytes;
}

Expected<PluginFile> readPluginFile(const std::filesystem::path& file) {
  Expected<std::vector<uint8_t>> bytes = readPluginBytes(file);
  if (!bytes) return Error{bytes.error()};
  PluginFile plugin;
  // The bytes are moved into the result before they are parsed. The identity's texts are strings
  // of their own, so they do not depend on this buffer afterwards.
  plugin.bytes = std::move(*bytes);
  Expected<PluginIdentity> identity = parsePluginFile(plugin.bytes);
  if (!identity) return Error{identity.error()};
  plugin.identity = std::move(*identity);
  return plugin;
}

}  // namespace emu
