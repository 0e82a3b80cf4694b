#include "emulator/loader/plugin_file.h"

#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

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
constexpr uint8_t kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr uint8_t kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

using Ehdr = ElfW(Ehdr);
using Shdr = ElfW(Shdr);

struct Section {
  std::span<const uint8_t> bytes;
};

class SectionTable {
 public:
  static Expected<SectionTable> read(std::span<const uint8_t> file) {
    Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (header.e_shentsize != sizeof(Shdr)) return Error{"section headers of an unknown size"};
    uint64_t tableEnd = uint64_t(header.e_shoff) + uint64_t(header.e_shnum) * sizeof(Shdr);
    if (header.e_shnum == 0 || tableEnd > file.size()) return Error{"the section table lies outside the file (truncated?)"};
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
      if (section.sh_name >= names_.size()) continue;
      const char* begin = reinterpret_cast<const char*>(names_.data()) + section.sh_name;
      size_t length = strnlen(begin, names_.size() - section.sh_name);
      if (std::string_view(begin, length) != name) continue;
      std::optional<std::span<const uint8_t>> bytes = contents(section);
      if (!bytes) return Error{"section " + std::string(name) + " lies outside the file (truncated?)"};
      return std::optional(*bytes);
    }
    return std::optional<std::span<const uint8_t>>();
  }

 private:
  std::optional<std::span<const uint8_t>> contents(const Shdr& section) const {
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

std::string text(std::span<const uint8_t> bytes) {
  const char* begin = reinterpret_cast<const char*>(bytes.data());
  return std::string(begin, strnlen(begin, bytes.size()));
}

uint32_t word(std::span<const uint8_t> bytes, size_t at) {
  uint32_t value = 0;
  if (bytes.size() >= at + 4) std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

}  // namespace

Expected<PluginIdentity> parsePluginFile(std::span<const uint8_t> file) {
  if (file.size() < sizeof(Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
    return Error{"not an ELF file"};
  }
  if (file[EI_CLASS] != kClass || file[EI_DATA] != kData) {
    return Error{std::string("not a plug-in for this receiver (") + kMachineName + " wanted)"};
  }
  Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  if (header.e_machine != kMachine) {
    return Error{"built for machine " + std::to_string(header.e_machine) + ", not " + kMachineName};
  }
  if (header.e_type != ET_DYN) return Error{"not a shared object"};
  Expected<SectionTable> sections = SectionTable::read(file);
  if (!sections) return Error{sections.error()};

  auto section = [&](std::string_view name) { return sections->find(name); };
  auto tapHeader = section("._tap_header");
  if (!tapHeader) return Error{tapHeader.error()};
  if (!*tapHeader) return Error{"no ._tap_header section: not a TAP"};
  std::span<const uint8_t> magic = **tapHeader;
  if (magic.size() < 12 || std::memcmp(magic.data(), "TFAPMIPS", 8) != 0) {
    return Error{"._tap_header does not begin with TFAPMIPS"};
  }
  PluginIdentity identity;
  identity.headerVersion = word(magic, 8);
  struct Field {
    const char* name;
    std::string* text;
  };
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

Expected<PluginIdentity> readPluginFile(const std::filesystem::path& file) {
  // A folder opens as a stream but fails on the first read, which the stream reports by throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return Error{"cannot read " + file.string() + ": not a file"};
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{"cannot read " + file.string()};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parsePluginFile(bytes);
}

}  // namespace emu
