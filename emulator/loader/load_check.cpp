/*
 * Walks the tables of an ELF shared object in the order that makes each one readable. The program
 * headers come first and yield an Image, which turns load addresses into bounds-checked bytes of
 * the file. The dynamic section then fills the entries that later steps look up, and the hash
 * tables give the symbol count that bounds the symbol and relocation checks. The first step that
 * fails ends the run with its Error, so a step may rely on what earlier ones established.
 */
#include "emulator/loader/load_check.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace emu {

namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Dyn = ElfW(Dyn);
using Sym = ElfW(Sym);
using Addr = ElfW(Addr);
#if defined(__mips__)
using Reloc = ElfW(Rel);
// MIPS relocations are Rel entries, without an addend field. DT_PLTREL has to hold this same tag,
// which dynamicSection() checks, so both relocation tables can be read as Reloc.
constexpr int64_t kRelocTag = DT_REL, kRelocSizeTag = DT_RELSZ, kRelocEntTag = DT_RELENT;
constexpr int64_t kRelativeCountTag = DT_RELCOUNT;
// The loader keeps a MIPS object's dynamic section read-only and reads it in place.
constexpr bool kDynamicWritten = false;
#else
using Reloc = ElfW(Rela);
constexpr int64_t kRelocTag = DT_RELA, kRelocSizeTag = DT_RELASZ, kRelocEntTag = DT_RELAENT;
constexpr int64_t kRelativeCountTag = DT_RELACOUNT;
// The loader adds the load address to the address entries of the dynamic section in place.
constexpr bool kDynamicWritten = true;
#endif
// The width of an address, 8 bytes on x86-64 and 4 on mipsel. It is also the size of one relocated
// word, one global offset table entry, one initialiser list entry and one Bloom filter word of the
// GNU hash table.
constexpr uint64_t kWord = sizeof(Addr);

#if defined(__LP64__)
uint32_t symbolType(unsigned char info) { return ELF64_ST_TYPE(info); }
// The 64-bit r_info keeps the symbol in its upper 32 bits and the type in its lower 32:
// 0x0000000500000007 is type 7 on symbol 5.
uint32_t relocationType(uint64_t info) { return uint32_t(ELF64_R_TYPE(info)); }
uint64_t relocationSymbol(uint64_t info) { return ELF64_R_SYM(info); }
#else
uint32_t symbolType(unsigned char info) { return ELF32_ST_TYPE(info); }
// The 32-bit r_info keeps the type in its lowest 8 bits and the symbol above them: 0x00000503 is
// type 3 on symbol 5.
uint32_t relocationType(uint32_t info) { return ELF32_R_TYPE(info); }
uint64_t relocationSymbol(uint32_t info) { return ELF32_R_SYM(info); }
#endif
constexpr uint64_t kMaxCount = 1u << 20;  // symbols, buckets: far more than a plug-in has

// [offset, offset + size) inside [0, limit), without overflow.
bool fits(uint64_t offset, uint64_t size, uint64_t limit) { return offset <= limit && size <= limit - offset; }

// Copies the value out, since a table in the file need not be aligned for T. It checks no bounds:
// the caller must already know that sizeof(T) bytes lie at `at`.
template <class T>
T load(std::span<const uint8_t> bytes, uint64_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Each type accepted here, apart from the NONE types, writes one word of kWord bytes, which is the
// size relocations() checks. Others, such as copy and thread-local relocations, are refused.
bool relocationTypeKnown(uint32_t type) {
#if defined(__mips__)
  return type == R_MIPS_NONE || type == R_MIPS_32 || type == R_MIPS_REL32 || type == R_MIPS_JUMP_SLOT;
#else
  return type == R_X86_64_NONE || type == R_X86_64_64 || type == R_X86_64_GLOB_DAT ||
         type == R_X86_64_JUMP_SLOT || type == R_X86_64_RELATIVE;
#endif
}

// The loaded image as the file's segments lay it out.
class Image {
 public:
  // filesz is at most memsz, as programHeaders() ensures. The memory past filesz is zero-filled
  // and has no bytes in the file, so bytes() measures against filesz and holds() against memsz.
  struct Segment {
    uint64_t vaddr, memsz, offset, filesz;
    uint32_t flags;
  };

  // Keeps a view of the file, which must outlive the Image. Each segment's offset and filesz must
  // already be known to lie inside the file, or the subspan in bytes() would reach past it.
  Image(std::span<const uint8_t> file, std::vector<Segment> loads) : file_(file), loads_(std::move(loads)) {}

  // The file's bytes behind [address, address + size), when one segment holds them all.
  std::optional<std::span<const uint8_t>> bytes(uint64_t address, uint64_t size) const {
    for (const Segment& s : loads_) {
      // The comparison with vaddr comes first because the unsigned subtraction would wrap. With
      // vaddr 0x1000, offset 0x400 and filesz 0x200, address 0x1100 and size 0x40 give file offset
      // 0x500; size 0x180 is refused, since only 0x100 bytes remain.
      if (address < s.vaddr || !fits(address - s.vaddr, size, s.filesz)) continue;
      return file_.subspan(s.offset + (address - s.vaddr), size);
    }
    return std::nullopt;
  }
  // Whether one segment's memory holds [address, address + size) with all of `flags`.
  bool holds(uint64_t address, uint64_t size, uint32_t flags = 0) const {
    // With no flags only the memory counts. A range that runs from one segment into the next fails
    // even when the two touch, and an empty range at a segment's very end passes.
    return std::any_of(loads_.begin(), loads_.end(), [&](const Segment& s) {
      return address >= s.vaddr && fits(address - s.vaddr, size, s.memsz) && (s.flags & flags) == flags;
    });
  }

 private:
  std::span<const uint8_t> file_;
  std::vector<Segment> loads_;
};

class Checker {
 public:
  explicit Checker(std::span<const uint8_t> file) : file_(file) {}

  Status run() {
    if (Status s = programHeaders(); !s) return s;
    if (Status s = dynamicSection(); !s) return s;
    if (Status s = strings(); !s) return s;
    if (Status s = symbolCount(); !s) return s;
    if (Status s = symbols(); !s) return s;
    if (Status s = relocations(); !s) return s;
    return globalOffsetTable();
  }

 private:
  Status programHeaders() {
    // Reads without a size check, relying on the caller having checked the ELF header.
    const Ehdr header = load<Ehdr>(file_, 0);
    if (header.e_phentsize != sizeof(Phdr)) return Error{"program headers of an unknown size"};
    // PN_XNUM means that the real count is kept elsewhere, in the first section header; such a
    // file is refused instead of being followed there.
    if (header.e_phnum == 0 || header.e_phnum == PN_XNUM) return Error{"no program headers"};
    if (!fits(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Phdr), file_.size())) {
      return Error{"the program headers lie outside the file (truncated?)"};
    }
    std::vector<Image::Segment> loads;
    int dynamics = 0;
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
      const Phdr ph = load<Phdr>(file_, header.e_phoff + uint64_t(i) * sizeof(Phdr));
      switch (ph.p_type) {
        case PT_LOAD: {
          if (!fits(ph.p_offset, ph.p_filesz, file_.size())) {
            return Error{"a loadable segment lies outside the file (truncated?)"};
          }
          if (ph.p_filesz > ph.p_memsz) return Error{"a loadable segment holds more file than memory"};
          // An alignment of 0 or 1 asks for nothing. Otherwise it must be a power of two, and
          // address and offset must agree modulo it: 0x3e10 and 0x2e10 differ by 0x1000, which
          // suits an alignment of 0x1000. If the offset is the larger, the difference wraps but
          // its remainder stays right for a power of two.
          if (ph.p_align > 1 && ((ph.p_align & (ph.p_align - 1)) != 0 ||
                                 (ph.p_vaddr - ph.p_offset) % ph.p_align != 0)) {
            return Error{"a loadable segment is misaligned"};
          }
          // Segments must come in ascending order. The sum cannot overflow, since the segment
          // before has passed the limit below.
          if (!loads.empty() && ph.p_vaddr < loads.back().vaddr + loads.back().memsz) {
            return Error{"loadable segments overlap or are out of order"};
          }
          // Bounds the end address itself, not only the size, which keeps later sums of addresses
          // small. At 0x3ff0000 only 0x10000 bytes remain below the 64 MiB limit, so a memsz of
          // 0x20000 is refused.
          if (!fits(ph.p_vaddr, ph.p_memsz, kMaxLoadedBytes) ||
              (!loads.empty() && ph.p_vaddr + ph.p_memsz - loads.front().vaddr > kMaxLoadedBytes)) {
            return Error{"the segments span more memory than a receiver has"};
          }
          loads.push_back({ph.p_vaddr, ph.p_memsz, ph.p_offset, ph.p_filesz, ph.p_flags});
          break;
        }
        case PT_DYNAMIC:
          ++dynamics;
          // A later entry would overwrite this one; the count taken here is tested after the loop,
          // so a file with two never gets further.
          dynamic_ = ph;
          break;
        case PT_PHDR:
          phdr_ = ph;
          break;
        case PT_TLS:
          return Error{"thread-local storage, which no plug-in has"};
        case PT_GNU_STACK:
          if (ph.p_flags & PF_X) return Error{"asks for an executable stack"};
          break;
        default:
          break;
      }
    }
    if (loads.empty()) return Error{"no loadable segment"};
    if (dynamics != 1) return Error{dynamics ? "more than one dynamic section" : "no dynamic section"};
    image_.emplace(file_, std::move(loads));
    // The loader finds its copy of the program headers through this entry.
    if (phdr_ && (!image_->bytes(phdr_->p_vaddr, uint64_t(header.e_phnum) * sizeof(Phdr)) ||
                  phdr_->p_offset != header.e_phoff)) {
      return Error{"the program header entry does not point at the program headers"};
    }
    return {};
  }

  // Copies the entries up to DT_NULL into entries_ before anything else, because value() searches
  // only there. The tests after that cover entries that stand alone; the tables they point to are
  // walked by the later steps.
  Status dynamicSection() {
    std::optional<std::span<const uint8_t>> bytes = image_->bytes(dynamic_.p_vaddr, dynamic_.p_filesz);
    if (!bytes) return Error{"the dynamic section lies outside the loaded file"};
    if (kDynamicWritten && !image_->holds(dynamic_.p_vaddr, dynamic_.p_filesz, PF_W)) {
      return Error{"the dynamic section is not writable"};
    }
    bool ended = false;
    // Stops when less than a whole entry is left. A section that ends so without DT_NULL is
    // refused, because a reader looking for the terminator would run past it.
    for (uint64_t at = 0; fits(at, sizeof(Dyn), bytes->size()); at += sizeof(Dyn)) {
      Dyn entry = load<Dyn>(*bytes, at);
      if (entry.d_tag == DT_NULL) {
        ended = true;
        break;
      }
      entries_.push_back(entry);
    }
    if (!ended) return Error{"the dynamic section has no end"};
    for (int64_t tag : {int64_t(DT_VERSYM), int64_t(DT_VERNEED), int64_t(DT_VERDEF)}) {
      // Versioned references would bind past the receiver's own loader and terminal functions.
      if (value(tag)) return Error{"symbol versions, which a plug-in for the receiver is linked without"};
    }
    // Being present is enough for refusal, whatever the value, since value() gives an engaged
    // optional even for 0. DT_RELR and DT_MIPS_XHASH name further relocation and hash tables,
    // which relocations() and symbolCount() do not walk.
    for (int64_t tag : {int64_t(DT_TEXTREL), int64_t(DT_PREINIT_ARRAY), int64_t(DT_RELR)
#if defined(__mips__)
                        , int64_t(DT_MIPS_XHASH)
#endif
         }) {
      if (value(tag)) return Error{"dynamic entry " + std::to_string(tag) + ", which no plug-in needs"};
    }
    // The flag bit is the other way for a file to announce what DT_TEXTREL says.
    if (std::optional<uint64_t> flags = value(DT_FLAGS); flags && (*flags & DF_TEXTREL)) {
      return Error{"relocations of its code, which no plug-in needs"};
    }
    struct Size {
      int64_t tag;
      uint64_t expected;
    };
    // Absent entries pass here; present ones must match the structures this code reads with. On
    // x86-64 that is 24 bytes for a symbol, 24 for a relocation, and DT_RELA as the kind of the
    // PLT relocations.
    for (Size s : {Size{DT_SYMENT, sizeof(Sym)}, Size{kRelocEntTag, sizeof(Reloc)},
                   Size{DT_PLTREL, uint64_t(kRelocTag)}}) {
      if (std::optional<uint64_t> v = value(s.tag); v && *v != s.expected) {
        return Error{"dynamic entry " + std::to_string(s.tag) + " is " + std::to_string(*v) + ", not " +
                     std::to_string(s.expected)};
      }
    }
    // The loader steps through the table by its entry size, and applies the count of
    // relative relocations at its start without looking at their types.
    if (value(kRelocTag) && !value(kRelocEntTag)) return Error{"a relocation table without its entry size"};
    // A table of 240 bytes with 24-byte entries holds 10, so a count of 11 is refused. Without a
    // table size the limit is 0.
    if (std::optional<uint64_t> relative = value(kRelativeCountTag);
        relative && *relative > value(kRelocSizeTag).value_or(0) / sizeof(Reloc)) {
      return Error{"more relative relocations than its relocation table holds"};
    }
    // Code the loader calls as it loads and unloads.
    for (int64_t tag : {int64_t(DT_INIT), int64_t(DT_FINI)}) {
      if (std::optional<uint64_t> at = value(tag); at && !image_->holds(*at, 1, PF_X)) {
        return Error{"an initialiser or finaliser lies outside the plug-in's code"};
      }
    }
    struct Array {
      int64_t tag, sizeTag;
    };
    for (Array a : {Array{DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, Array{DT_FINI_ARRAY, DT_FINI_ARRAYSZ}}) {
      // Address and size must come together or not at all, and the size must be whole words. No
      // execute permission is asked for, since the list holds addresses and is not code itself.
      std::optional<uint64_t> at = value(a.tag), size = value(a.sizeTag);
      if (!at && !size) continue;
      if (!at || !size || *size % kWord != 0 || !image_->holds(*at, *size)) {
        return Error{"an initialiser list lies outside the loaded file"};
      }
    }
    return {};
  }

  // The zero byte at the end lets the other checks test only where a name starts: with a table of
  // 100 bytes, each offset up to 99 begins a string that ends inside it.
  Status strings() {
    std::optional<uint64_t> at = value(DT_STRTAB), size = value(DT_STRSZ);
    if (!at || !size || *size == 0) return Error{"no symbol name table"};
    std::optional<std::span<const uint8_t>> bytes = image_->bytes(*at, *size);
    if (!bytes) return Error{"the symbol name table lies outside the loaded file"};
    if (bytes->back() != 0) return Error{"the symbol name table does not end with a zero byte"};
    names_ = *bytes;
    for (const Dyn& entry : entries_) {
      switch (entry.d_tag) {
        case DT_NEEDED:
        case DT_SONAME:
        case DT_RPATH:
        case DT_RUNPATH:
        case DT_AUXILIARY:
        case DT_FILTER:
        case DT_AUDIT:
        case DT_DEPAUDIT:
          if (entry.d_un.d_val >= names_.size()) return Error{"a library name lies outside the name table"};
          break;
        default:
          break;
      }
    }
    return {};
  }

  // How many symbols the table holds, from the hash tables that index it.
  Status symbolCount() {
    // Either table is enough. When both are present the larger count is kept, so that the symbol
    // table is checked as far as either of them can lead.
    std::optional<uint64_t> hash = value(DT_HASH), gnuHash = value(DT_GNU_HASH);
    if (!hash && !gnuHash) return Error{"no symbol hash table"};
    if (hash) {
      Expected<uint64_t> n = sysvHashSymbols(*hash);
      if (!n) return Error{n.error()};
      symbolCount_ = std::max(symbolCount_, *n);
    }
    if (gnuHash) {
      Expected<uint64_t> n = gnuHashSymbols(*gnuHash);
      if (!n) return Error{n.error()};
      symbolCount_ = std::max(symbolCount_, *n);
    }
    return {};
  }

  // The table is two 32-bit counts, then the buckets, then one chain entry for each symbol, so the
  // chain count is the symbol count. With 3 buckets and 10 chains it takes 8 + 4 * 13 = 60 bytes.
  Expected<uint64_t> sysvHashSymbols(uint64_t at) {
    std::optional<std::span<const uint8_t>> head = image_->bytes(at, 8);
    if (!head) return Error{"the symbol hash table lies outside the loaded file"};
    uint32_t buckets = load<uint32_t>(*head, 0), chains = load<uint32_t>(*head, 4);
    if (buckets == 0 || buckets > kMaxCount || chains > kMaxCount) return Error{"a symbol hash table of a bad size"};
    std::optional<std::span<const uint8_t>> table = image_->bytes(at, 8 + 4 * (uint64_t(buckets) + chains));
    if (!table) return Error{"the symbol hash table lies outside the loaded file"};
    auto entry = [&](uint64_t i) { return load<uint32_t>(*table, 8 + 4 * i); };
    for (uint64_t i = 0; i < uint64_t(buckets) + chains; ++i) {
      // Index 0 ends a chain, so it is allowed even in a table with no chain entries.
      if (entry(i) >= chains && entry(i) != 0) return Error{"the symbol hash table names a symbol beyond its end"};
    }
    // A chain that runs in a circle would keep every look-up going for ever.
    std::vector<uint8_t> state(chains, 0);  // 0 unseen, 1 on the present walk, 2 ends
    std::vector<uint32_t> walk;
    for (uint32_t start = 0; start < chains; ++start) {
      walk.clear();
      uint32_t i = start;
      // A walk stops at 0, at a symbol already known to end, or at one of its own. For 1, 4, 2 and
      // back to 4, the second visit finds state 1 and reports the circle. Marking finished walks
      // with 2 means that no symbol is followed twice.
      while (i != 0 && state[i] == 0) {
        state[i] = 1;
        walk.push_back(i);
        i = entry(buckets + uint64_t(i));
      }
      if (i != 0 && state[i] == 1) return Error{"a symbol hash chain runs in a circle"};
      for (uint32_t w : walk) state[w] = 2;
    }
    return uint64_t(chains);
  }

  // The table is four 32-bit words, the Bloom filter, the buckets, then chain entries for the
  // symbols from `offset` on. It stores no symbol count, so the count is found by following the
  // last chain to its end.
  Expected<uint64_t> gnuHashSymbols(uint64_t at) {
    std::optional<std::span<const uint8_t>> head = image_->bytes(at, 16);
    if (!head) return Error{"the symbol hash table lies outside the loaded file"};
    uint32_t buckets = load<uint32_t>(*head, 0), offset = load<uint32_t>(*head, 4);
    uint32_t bloom = load<uint32_t>(*head, 8), shift = load<uint32_t>(*head, 12);
    if (buckets == 0 || buckets > kMaxCount || offset > kMaxCount || bloom == 0 || bloom > kMaxCount ||
        (bloom & (bloom - 1)) != 0 || shift >= kWord * 8) {
      return Error{"a symbol hash table of a bad size"};
    }
    // On x86-64 a table at 0x300 with 2 filter words and 4 buckets has its buckets at 0x320 and
    // its chains at 0x330.
    uint64_t bucketsAt = at + 16 + kWord * bloom, chainsAt = bucketsAt + 4 * uint64_t(buckets);
    std::optional<std::span<const uint8_t>> bucketBytes = image_->bytes(bucketsAt, 4 * uint64_t(buckets));
    if (!bucketBytes) return Error{"the symbol hash table lies outside the loaded file"};
    uint32_t last = 0;
    for (uint32_t b = 0; b < buckets; ++b) {
      // A bucket holds the first symbol of its chain, or 0 when empty. Chains lie one after
      // another, so the highest first symbol starts the last chain. Refusing values below `offset`
      // keeps the subtraction in the loop below from wrapping.
      uint32_t first = load<uint32_t>(*bucketBytes, 4 * uint64_t(b));
      if (first != 0 && first < offset) return Error{"the symbol hash table names a symbol before its start"};
      last = std::max(last, first);
    }
    // With all buckets empty, only the symbols before the hashed ones remain.
    if (last == 0) return uint64_t(offset);
    // Every chain ends at the first entry with its lowest bit set; the last one ends the table.
    for (uint64_t i = last;; ++i) {
      if (i - offset >= kMaxCount) return Error{"a symbol hash chain has no end"};
      std::optional<std::span<const uint8_t>> chain = image_->bytes(chainsAt + 4 * (i - offset), 4);
      if (!chain) return Error{"a symbol hash chain runs past the loaded file"};
      if (load<uint32_t>(*chain, 0) & 1) return i + 1;
    }
  }

  Status symbols() {
    std::optional<uint64_t> at = value(DT_SYMTAB);
    if (!at) return Error{"no symbol table"};
    std::optional<std::span<const uint8_t>> bytes = image_->bytes(*at, symbolCount_ * sizeof(Sym));
    if (!bytes) return Error{"the symbol table lies outside the loaded file"};
    for (uint64_t i = 0; i < symbolCount_; ++i) {
      const Sym sym = load<Sym>(*bytes, i * sizeof(Sym));
      if (sym.st_name >= names_.size()) return Error{"a symbol's name lies outside the name table"};
      uint32_t type = symbolType(sym.st_info);
      // An indirect function would have the loader call a resolver in the plug-in while it is
      // still binding symbols.
      if (type == STT_TLS || type == STT_GNU_IFUNC) return Error{"a thread-local or indirect symbol"};
      // Undefined symbols and those with reserved section indices, such as absolute ones, have no
      // address in a segment to check.
      if (sym.st_shndx == SHN_UNDEF || sym.st_shndx >= SHN_LORESERVE) continue;
      // Measured against memory and not file bytes, so zero-filled variables pass. Functions must
      // also lie in executable memory.
      if (!image_->holds(sym.st_value, sym.st_size, type == STT_FUNC ? PF_X : 0)) {
        return Error{"symbol " + std::string(reinterpret_cast<const char*>(names_.data()) + sym.st_name) +
                     " lies outside the loaded file"};
      }
    }
    return {};
  }

  Status relocations() {
    struct Table {
      int64_t at, size;
    };
    // The general relocations and those of the PLT sit in separate tables but get the same checks;
    // a file may lack either.
    for (Table t : {Table{kRelocTag, kRelocSizeTag}, Table{DT_JMPREL, DT_PLTRELSZ}}) {
      std::optional<uint64_t> at = value(t.at), size = value(t.size);
      if (!at && !size) continue;
      if (!at || !size || *size % sizeof(Reloc) != 0) return Error{"a relocation table of a bad size"};
      std::optional<std::span<const uint8_t>> bytes = image_->bytes(*at, *size);
      if (!bytes) return Error{"a relocation table lies outside the loaded file"};
      for (uint64_t i = 0; i < *size; i += sizeof(Reloc)) {
        const Reloc r = load<Reloc>(*bytes, i);
        uint32_t type = relocationType(r.r_info);
        uint64_t symbol = relocationSymbol(r.r_info);
        if (!relocationTypeKnown(type)) return Error{"relocation type " + std::to_string(type) + ", which no plug-in needs"};
        if (symbol >= symbolCount_) return Error{"a relocation names a symbol beyond the symbol table"};
        maxSymbol_ = std::max(maxSymbol_, symbol);
        // Type 0 is the NONE type on both machines and writes nothing, so its offset does not
        // matter.
        if (type != 0 && !image_->holds(r.r_offset, kWord, PF_W)) {
          return Error{"a relocation writes outside the plug-in's writable memory"};
        }
      }
    }
    return {};
  }

  // The table of addresses the loader fills in as it loads: on MIPS the dynamic section
  // says how many entries it has; elsewhere its first three words serve the loader.
  Status globalOffsetTable() {
    std::optional<uint64_t> got = value(DT_PLTGOT);
#if defined(__mips__)
    std::optional<uint64_t> local = value(DT_MIPS_LOCAL_GOTNO), first = value(DT_MIPS_GOTSYM),
                            count = value(DT_MIPS_SYMTABNO);
    if (!got || !local || !first || !count) return Error{"no global offset table"};
    // A relocation's symbol at or past the first global entry is read from the table.
    if (*first > *count || *count > symbolCount_ || *local < 2 || *local > kMaxCount ||
        (maxSymbol_ != 0 && maxSymbol_ >= *count)) {
      return Error{"a global offset table of a bad size"};
    }
    // The local entries are followed by one for each symbol from `first` up to `count`: 10 local
    // entries, first 4 and count 20 make 26 words, or 104 bytes.
    if (!image_->holds(*got, (*local + *count - *first) * kWord, PF_W)) {
      return Error{"the global offset table lies outside the plug-in's writable memory"};
    }
    if (std::optional<uint64_t> plt = value(DT_MIPS_PLTGOT); plt && !image_->holds(*plt, 2 * kWord, PF_W)) {
      return Error{"the global offset table lies outside the plug-in's writable memory"};
    }
#else
    // Needed only when there are PLT relocations; the three words are 24 bytes on x86-64.
    if (value(DT_JMPREL) && (!got || !image_->holds(*got, 3 * kWord, PF_W))) {
      return Error{"the global offset table lies outside the plug-in's writable memory"};
    }
#endif
    return {};
  }

  // Tells an absent entry (nothing) from one whose value is 0. d_val shares its storage with
  // d_ptr, so this serves for addresses as well as sizes.
  std::optional<uint64_t> value(int64_t tag) const {
    for (const Dyn& entry : entries_) {
      if (entry.d_tag == tag) return uint64_t(entry.d_un.d_val);
    }
    return std::nullopt;
  }

  std::span<const uint8_t> file_;
  std::optional<Image> image_;
  // Filled in by programHeaders() and meaningful only once that step has passed.
  Phdr dynamic_{};
  std::optional<Phdr> phdr_;
  // The dynamic entries before DT_NULL.
  std::vector<Dyn> entries_;
  std::span<const uint8_t> names_;
  // Set by symbolCount(); symbols() and relocations() must not run before it.
  uint64_t symbolCount_ = 0;
  uint64_t maxSymbol_ = 0;  // the highest symbol a relocation names
};

}  // namespace

Status checkLoadable(std::span<const uint8_t> file) { return Checker(file).run(); }

}  // namespace emu
