// The identity block as the receiver reads it from the plug-in file: six read-only
// sections in a fixed order, with exact contents. The ELF section headers are parsed
// here (32-bit for the receiver's file, 64-bit for the PC's).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Section {
  std::string name;
  uint64_t flags = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t align = 0;
};

// Section headers of a little-endian ELF file, bounds-checked against the file.
class ElfSections {
 public:
  // parse() runs in the body, once every member has its initial value, so ok() and sections() are
  // settled when construction ends.
  explicit ElfSections(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) { parse(); }

  const std::vector<Section>& sections() const { return sections_; }
  bool ok() const { return ok_; }

  // The index is the position in the section header table, so comparing two of them compares the
  // order of the headers. The first match wins if a name occurs twice.
  std::optional<size_t> indexOf(const std::string& name) const {
    for (size_t i = 0; i < sections_.size(); ++i)
      if (sections_[i].name == name) return i;
    return std::nullopt;
  }

  std::vector<uint8_t> contents(const Section& s) const {
    // Compares the size with what is left after the offset, because offset + size could wrap
    // around in 64 bits. A section that reaches past the end yields an empty vector.
    if (s.offset > bytes_.size() || s.size > bytes_.size() - s.offset) return {};
    return {bytes_.begin() + static_cast<long>(s.offset),
            bytes_.begin() + static_cast<long>(s.offset + s.size)};
  }

 private:
  // Builds the value from its lowest byte up: the bytes 34 12 read as 0x1234. A read past the end
  // clears ok_ and returns 0, so parse() can make several reads and check once afterwards; ok_ is
  // mutable for the sake of this const method.
  uint64_t read(uint64_t at, unsigned width) const {
    if (at > bytes_.size() || width > bytes_.size() - at) {
      ok_ = false;
      return 0;
    }
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= uint64_t{bytes_[at + i]} << (8 * i);
    return value;
  }

  void parse() {
    // The size test comes first and guards the indexing after it. Byte 5 is the data encoding,
    // where 1 means little-endian, the only order read() handles.
    ok_ = bytes_.size() >= 16 && bytes_[0] == 0x7F && bytes_[1] == 'E' && bytes_[2] == 'L' &&
          bytes_[3] == 'F' && bytes_[5] == 1;
    if (!ok_) return;
    // Byte 4 is the file class: 2 is 64-bit, and anything else is parsed with the 32-bit layout.
    const bool wide = bytes_[4] == 2;
    const unsigned word = wide ? 8 : 4;
    const uint64_t shoff = read(wide ? 0x28 : 0x20, word);
    const uint64_t shentsize = read(wide ? 0x3A : 0x2E, 2);
    const uint64_t shnum = read(wide ? 0x3C : 0x30, 2);
    const uint64_t shstrndx = read(wide ? 0x3E : 0x32, 2);
    struct Raw {
      uint64_t name, flags, offset, size, align;
    };
    std::vector<Raw> raw;
    // Testing ok_ here ends the loop at the first header outside the file, whatever count the file
    // claims.
    for (uint64_t i = 0; i < shnum && ok_; ++i) {
      const uint64_t h = shoff + i * shentsize;
      raw.push_back({read(h, 4), read(h + 8, word), read(h + (wide ? 0x18 : 0x10), word),
                     read(h + (wide ? 0x20 : 0x14), word), read(h + (wide ? 0x30 : 0x20), word)});
    }
    if (!ok_ || shstrndx >= raw.size()) {
      ok_ = false;
      return;
    }
    const Raw& names = raw[shstrndx];
    for (const Raw& r : raw) {
      std::string name;
      // A name without a terminator ends too: the read past the file returns 0 and clears ok_.
      for (uint64_t at = names.offset + r.name; ok_; ++at) {
        const auto c = static_cast<char>(read(at, 1));
        if (c == '\0') break;
        name += c;
      }
      sections_.push_back({name, r.flags, r.offset, r.size, r.align});
    }
  }

  std::vector<uint8_t> bytes_;
  std::vector<Section> sections_;
  mutable bool ok_ = false;
};

std::vector<uint8_t> Padded(std::string text, size_t size) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.resize(size, 0);
  return bytes;
}

// Eight letters, then 0x10, then 23 zero bytes.
std::vector<uint8_t> Header() {
  std::vector<uint8_t> bytes = Padded("TFAPMIPS", 32);
  bytes[8] = 0x10;
  return bytes;
}

constexpr uint64_t kWrite = 0x1, kAlloc = 0x2, kExecute = 0x4;

TEST(IdentityBlock, SixReadOnlySectionsInOrderWithExactContents) {
  std::ifstream file(PLIMBO_TAP_FILE, std::ios::binary);
  ASSERT_TRUE(file) << PLIMBO_TAP_FILE;
  const ElfSections elf(std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}));
  ASSERT_TRUE(elf.ok());

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } expected[] = {
      {"._tap_etcinfo", Padded("Apr 24 2012", 64)},
      {"._tap_description", Padded("Color memory game", 128)},
      {"._tap_author_name", {}},  // free text; only its size is fixed
      {"._tap_program_name", Padded("Plimbo 1.3", 64)},
      {"._tap_id", {0x13, 0x01, 0x00, 0x80}},
      {"._tap_header", Header()},
  };
  std::optional<size_t> previous;
  uint64_t previousEnd = 0;
  for (const auto& want : expected) {
    SCOPED_TRACE(want.name);
    const auto index = elf.indexOf(want.name);
    ASSERT_TRUE(index);
    const Section& s = elf.sections()[*index];
    if (previous) {
      EXPECT_GT(*index, *previous);
      EXPECT_GE(s.offset, previousEnd);
      // Up to three bytes of padding may lie between two sections, as much as an alignment of 4
      // can need.
      EXPECT_LT(s.offset - previousEnd, 4u) << "the sections follow one another";
    }
    previous = index;
    previousEnd = s.offset + s.size;
    // The mask leaves other flag bits free: the section must be loaded, and neither writable nor
    // executable.
    EXPECT_EQ(s.flags & (kAlloc | kWrite | kExecute), kAlloc);
    EXPECT_EQ(s.align, 4u);
    EXPECT_EQ(s.offset % 4, 0u);
    if (want.bytes.empty()) {
      const auto author = elf.contents(s);
      ASSERT_EQ(author.size(), 64u);
      EXPECT_NE(author[0], 0) << "an author is named";
      EXPECT_EQ(author[63], 0) << "and the name is terminated";
    } else {
      EXPECT_EQ(elf.contents(s), want.bytes);
    }
  }
}

}  // namespace
