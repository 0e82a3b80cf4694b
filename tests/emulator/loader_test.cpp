/*
 * Checks which plug-in files the receiver accepts and how a loaded one lives and ends. The refusal
 * tests take the bytes of a good plug-in, damage one spot, write the result to the disk folder and
 * expect a load that fails for the stated reason with nothing running. The others start a plug-in,
 * feed it ticks and keys, and compare its exported variables, the call log and what the sink
 * heard. Settings that matter during main are set before the start. The receiver's task slot and
 * current services are global, so only one receiver can exist at a time.
 */
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "tests/emulator/test_plugins.h"
#include "tests/support/plugin_test.h"

namespace plimbo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Binary mode keeps every byte as it is. A file that cannot be read gives an empty vector.
std::vector<char> bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A plug-in file's bytes with the ELF structures the system loader reads, to damage them.
struct ElfBytes {
  // Edited in place and not resized by any method here, so references into it stay valid while
  // several fields are changed.
  std::vector<char> bytes;

  // The caller keeps the offset and the size of T within the bytes; nothing is checked here.
  template <class T>
  T& at(uint64_t offset) {
    return *reinterpret_cast<T*>(bytes.data() + offset);  // the tables are aligned in the file
  }
  ElfW(Ehdr)& header() { return at<ElfW(Ehdr)>(0); }
  // Returns the first match, so asking for PT_LOAD gives the first loadable segment.
  ElfW(Phdr)& segment(uint32_t type) {
    for (int i = 0; i < header().e_phnum; ++i) {
      auto& ph = at<ElfW(Phdr)>(header().e_phoff + i * sizeof(ElfW(Phdr)));
      if (ph.p_type == type) return ph;
    }
    throw std::runtime_error("no segment of type " + std::to_string(type));
  }
  ElfW(Shdr)& section(const char* name) {
    // Section names are offsets into a string table that is itself a section; the file header
    // holds its index.
    auto& names = at<ElfW(Shdr)>(header().e_shoff + header().e_shstrndx * sizeof(ElfW(Shdr)));
    for (int i = 0; i < header().e_shnum; ++i) {
      auto& sh = at<ElfW(Shdr)>(header().e_shoff + i * sizeof(ElfW(Shdr)));
      if (std::strcmp(bytes.data() + names.sh_offset + sh.sh_name, name) == 0) return sh;
    }
    throw std::runtime_error(std::string("no section ") + name);
  }
  // The file offset of a loaded address (every segment of the test plug-ins maps the file 1:1
  // apart from a constant shift).
  uint64_t offsetOf(uint64_t address) {
    for (int i = 0; i < header().e_phnum; ++i) {
      auto& ph = at<ElfW(Phdr)>(header().e_phoff + i * sizeof(ElfW(Phdr)));
      // Bounded by the size in the file, not in memory: zero-filled data at a segment's end has an
      // address but no bytes to damage.
      if (ph.p_type == PT_LOAD && address >= ph.p_vaddr && address < ph.p_vaddr + ph.p_filesz) {
        // For example, a segment loaded at 0x2000 from file offset 0x1000 puts address 0x2010 at
        // offset 0x1010.
        return address - ph.p_vaddr + ph.p_offset;
      }
    }
    throw std::runtime_error("address outside the file");
  }
  ElfW(Dyn)* dynamic(int64_t tag) {
    // The table has no count and is walked until its DT_NULL entry, so a table without that entry
    // must not be searched with this method.
    for (uint64_t at = segment(PT_DYNAMIC).p_offset;; at += sizeof(ElfW(Dyn))) {
      auto& entry = this->at<ElfW(Dyn)>(at);
      if (entry.d_tag == tag) return &entry;
      if (entry.d_tag == DT_NULL) return nullptr;
    }
  }
  // The first word of both kinds of table is the number of buckets, so the case that zeroes it
  // works with either. One of the two has to be present.
  ElfW(Dyn)& hashTable() { return dynamic(DT_GNU_HASH) ? *dynamic(DT_GNU_HASH) : *dynamic(DT_HASH); }
#if defined(__mips__)
  using Reloc = ElfW(Rel);
  // Relocations here carry no addend. As in the other branch, the tag numbered one above kRelocTag
  // holds the table's size in bytes, which the cases below use as kRelocTag + 1.
  static constexpr int64_t kRelocTag = DT_REL, kRelocEntTag = DT_RELENT, kRelativeCountTag = DT_RELCOUNT;
#else
  using Reloc = ElfW(Rela);
  static constexpr int64_t kRelocTag = DT_RELA, kRelocEntTag = DT_RELAENT, kRelativeCountTag = DT_RELACOUNT;
#endif
  // Sets `tag` to `value`, in place of the entry for `instead` when the file has no `tag`.
  void setDynamic(int64_t tag, uint64_t value, int64_t instead) {
    // The table has no room for a new entry, so one of the two tags must already be there; the
    // replaced entry is lost to the loader.
    ElfW(Dyn)* entry = dynamic(tag) ? dynamic(tag) : dynamic(instead);
    entry->d_tag = tag;
    entry->d_un.d_val = value;
  }
  // The first relocation that writes something (the table may begin with an empty one).
  Reloc& firstRelocation() {
    for (uint64_t at = offsetOf(dynamic(kRelocTag)->d_un.d_ptr);; at += sizeof(Reloc)) {
      // The low byte of r_info holds the relocation type, and type 0 does nothing.
      if (this->at<Reloc>(at).r_info & 0xFF) return this->at<Reloc>(at);
    }
  }
};

class LoaderTest : public PluginTest {
 protected:
  // Writing the same name again replaces the old contents. The stream is a temporary, closed at
  // the end of its statement, so the bytes are in the file before the path is returned.
  fs::path write(const char* name, const std::vector<char>& bytes) {
    fs::path file = disk() / name;
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return file;
  }
  template <class T>
  T& probe(const char* name) {
    // The reference points into the loaded plug-in, so it has to be fetched anew after every load.
    return *sym<T>(name);
  }
};

TEST_F(LoaderTest, GameStartsOnTheDefaultDiskCoversTheScreenAndStays) {
  installDefaultDisk();
  EXPECT_EQ(start(), 1);
  EXPECT_THAT(heard.logs, ::testing::Not(::testing::Contains(HasSubstr("TAP_Wav_PlayerOpen"))));
  // If the sixth handle started nothing, the empty default makes this a failed comparison instead
  // of an access to a missing value.
  EXPECT_EQ(receiver().sounds().start(6).value_or(emu::event::Sound{}).file, "win.wav");  // all six opened
  EXPECT_FALSE(exited());
  EXPECT_EQ(calls("TAP_Osd_Create"), std::vector<std::string>{"TAP_Osd_Create(0,0,720,576,0,2)"});
  EXPECT_EQ(pixel(0, 0), 0xFF101010u);
  EXPECT_THAT(heard.started, ElementsAre(1));
}

TEST_F(LoaderTest, ReadsTheIdentityBlock) {
  ASSERT_TRUE(receiver().load(probePlugin()));
  const emu::PluginIdentity& identity = *receiver().identity();
  EXPECT_EQ(identity.headerVersion, 0x10u);
  EXPECT_EQ(identity.id, 0x8000FFF0u);
  EXPECT_EQ(identity.programName, "Probe 1.0");
  EXPECT_EQ(identity.authorName, "Receiver");
  EXPECT_EQ(identity.description, "Test TAP");
  EXPECT_EQ(identity.etcInfo, "Dec 18 2026");
}

TEST_F(LoaderTest, RefusesWhatIsNotAPlugin) {
  std::vector<char> probe = bytesOf(probePlugin());
  // The truncated case below keeps 600 bytes, which must be less than the whole file.
  ASSERT_GT(probe.size(), 1000u);
  // Both machines are little-endian, like the files they load.
  auto withHalf = [&probe](size_t offset, uint16_t value) {
    std::vector<char> bytes = probe;
    // Low byte first: EM_ARM is 40, so the two bytes become 0x28 and 0x00, and the refusal names
    // machine 40.
    bytes.at(offset) = char(value & 0xFF);
    bytes.at(offset + 1) = char(value >> 8);
    return bytes;
  };
  std::vector<char> otherMachine = withHalf(offsetof(ElfW(Ehdr), e_machine), EM_ARM);
  // An index far beyond the sections of this file, so the names of the sections cannot be found.
  std::vector<char> noSectionNames = withHalf(offsetof(ElfW(Ehdr), e_shstrndx), 0xFFFF);

  // All files are written while the array is built, before the first load, so each needs its own
  // name.
  struct Case {
    const char* name;
    fs::path file;
    const char* why;
  } cases[] = {
      {"text", write("text.tap", {'h', 'e', 'l', 'l', 'o', '\n'}), "not an ELF file"},
      {"ELF magic alone", write("magic.tap", {0x7F, 'E', 'L', 'F'}), "not an ELF file"},
      {"truncated", write("cut.tap", std::vector<char>(probe.begin(), probe.begin() + 600)), "truncated"},
      {"other machine", write("arm.tap", otherMachine), "built for machine 40"},
      {"no section names", write("names.tap", noSectionNames), "no section name table"},
      {"missing", disk() / "absent.tap", "cannot read"},
      {"folder", disk(), "not a file"},
      {"no header", testPlugin("no_header_plugin"), "no ._tap_header"},
      {"wrong magic", testPlugin("wrong_magic_plugin"), "TFAPMIPS"},
      {"no entry points", testPlugin("no_entry_plugin"), "no entry point __TAP_Init_"},
  };
  for (const Case& c : cases) {
    emu::Status loaded = receiver().load(c.file);
    EXPECT_FALSE(loaded) << c.name;
    // The reason is compared too; otherwise a file refused by some earlier check would pass for
    // the wrong cause.
    EXPECT_THAT(loaded.error(), HasSubstr(c.why)) << c.name;
    EXPECT_FALSE(receiver().running()) << c.name;
  }
}

TEST_F(LoaderTest, NoCorruptHeaderOrSectionTableMakesTheCheckReadOutsideTheFile) {
  std::vector<char> probe = bytesOf(probePlugin());
  ElfW(Ehdr) header;
  std::memcpy(&header, probe.data(), sizeof header);
  std::vector<size_t> offsets;
  // Every byte of the file header and of the section table takes its turn. With 64-byte structures
  // and 30 sections that is 64 + 1920 offsets, each parsed with two values.
  for (size_t i = 0; i < sizeof header; ++i) offsets.push_back(i);
  for (size_t i = 0; i < size_t(header.e_shnum) * sizeof(ElfW(Shdr)); ++i) offsets.push_back(header.e_shoff + i);
  std::vector<uint8_t> bytes(probe.begin(), probe.end());
  int refused = 0;
  for (size_t at : offsets) {
    // In the top byte of a field these give a huge number with the sign bit set and one with it
    // clear, which can go wrong in different arithmetic.
    for (uint8_t value : {uint8_t(0xFF), uint8_t(0x7F)}) {
      uint8_t kept = bytes[at];
      bytes[at] = value;
      refused += !emu::parsePluginFile(bytes);  // under the sanitizers an overread stops here
      // Put back before the next offset, so that exactly one byte is wrong at a time.
      bytes[at] = kept;
    }
  }
  // Many bytes do not matter to the check, so no exact count is expected; the test only makes sure
  // that some damage was noticed.
  EXPECT_GT(refused, 0);
}

TEST_F(LoaderTest, DamagedLoaderTablesAreRefusedBeforeTheSystemLoaderSeesThem) {
  const std::vector<char> probe = bytesOf(probePlugin());
  using Damage = std::function<void(ElfBytes&)>;
  // Each case spoils one thing in an otherwise good file, so that the check named by its reason is
  // the one that has to catch it.
  struct Case {
    const char* name;
    Damage damage;
    const char* why;
  } cases[] = {
      {"section table offset wraps past 2^64",
       [](ElfBytes& f) { f.header().e_shoff = ~ElfW(Off)(0) - 63; }, "section table lies outside"},
      {"identity record that reserves memory only",
       [](ElfBytes& f) { f.section("._tap_program_name").sh_type = SHT_NOBITS; }, "no contents in the file"},
      {"program headers past the end", [](ElfBytes& f) { f.header().e_phoff = f.bytes.size() - 8; },
       "program headers lie outside"},
      {"segment longer than the file",
       [](ElfBytes& f) { f.segment(PT_LOAD).p_filesz = f.segment(PT_LOAD).p_memsz = 1u << 30; },
       "outside the file"},
      {"segment offset wraps", [](ElfBytes& f) { f.segment(PT_LOAD).p_offset = ~ElfW(Off)(0) - 15; },
       "outside the file"},
      {"executable stack", [](ElfBytes& f) { f.segment(PT_GNU_STACK).p_flags |= PF_X; }, "executable stack"},
      {"dynamic section without its end",
       [](ElfBytes& f) {
         ElfW(Phdr)& dyn = f.segment(PT_DYNAMIC);
         for (uint64_t at = dyn.p_offset; at < dyn.p_offset + dyn.p_filesz; at += sizeof(ElfW(Dyn))) {
           // Every end mark is overwritten, not just the first: linkers pad the section with
           // several, and any one left would still end the table.
           if (f.at<ElfW(Dyn)>(at).d_tag == DT_NULL) f.at<ElfW(Dyn)>(at).d_tag = DT_DEBUG;
         }
       },
       "no end"},
      {"dynamic section outside the file", [](ElfBytes& f) { f.segment(PT_DYNAMIC).p_vaddr = 1u << 28; },
       "dynamic section lies outside"},
      {"symbol names outside the file", [](ElfBytes& f) { f.dynamic(DT_STRSZ)->d_un.d_val = 1u << 30; },
       "name table lies outside"},
      {"hash table without buckets", [](ElfBytes& f) { f.at<uint32_t>(f.offsetOf(f.hashTable().d_un.d_ptr)) = 0; },
       "hash table of a bad size"},
      {"relocation writing anywhere", [](ElfBytes& f) { f.firstRelocation().r_offset = 0x7FFF0000; },
       "writes outside"},
      {"relocation of an unknown type", [](ElfBytes& f) { f.firstRelocation().r_info |= 0xFE; },
       "relocation type"},
      {"relocation of a symbol past the table",
       [](ElfBytes& f) { f.firstRelocation().r_info = (f.firstRelocation().r_info & 0xFF) | (ElfW(Addr)(0x7FFFF) << (sizeof(void*) == 8 ? 32 : 8)); },
       "beyond the symbol table"},
      {"relocation table without its entry size",
       [](ElfBytes& f) { f.dynamic(f.kRelocEntTag)->d_tag = DT_DEBUG; }, "without its entry size"},
      {"relative relocations counted past the table",
       [](ElfBytes& f) {
         // The size in bytes over the size of an entry: 48 bytes of 24-byte entries make 2, and
         // the count is then set to 3.
         const uint64_t entries = f.dynamic(f.kRelocTag + 1)->d_un.d_val / sizeof(ElfBytes::Reloc);
         // A file without this count gives up its DT_SYMENT entry to hold it.
         f.setDynamic(f.kRelativeCountTag, entries + 1, DT_SYMENT);
       },
       "more relative relocations"},
      {"relocation table longer than the file",
       [](ElfBytes& f) { f.dynamic(f.kRelocTag + 1)->d_un.d_val = sizeof(ElfBytes::Reloc) << 24; }, "relocation table lies outside"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so damage does not add up.
    ElfBytes file{probe};
    c.damage(file);
    emu::Status loaded = receiver().load(write("damaged.tap", file.bytes));
    EXPECT_FALSE(loaded) << c.name;
    EXPECT_THAT(loaded.error(), HasSubstr(c.why)) << c.name;
    EXPECT_FALSE(receiver().running()) << c.name;
  }
}

TEST_F(LoaderTest, FilesNoReceiverCouldHoldAreRefusedUnread) {
  fs::path huge = disk() / "huge.tap";
  std::vector<char> probe = bytesOf(probePlugin());
  write("huge.tap", probe);
  // One byte over the limit, and the start is still a good plug-in, so size is the only ground for
  // refusal.
  fs::resize_file(huge, emu::kMaxPluginFileBytes + 1);  // sparse: nothing is stored
  emu::Status loaded = receiver().load(huge);
  EXPECT_THAT(loaded.error(), HasSubstr("more than a receiver holds"));
  // A file that fails as it is read: refused, not thrown.
  if (fs::exists("/proc/self/mem")) {
    // Offset 0 of this file is address 0 of the process, which is not mapped: it opens, and then
    // the read fails.
    EXPECT_FALSE(receiver().load("/proc/self/mem"));
  }
  ASSERT_EQ(mkfifo((disk() / "pipe.tap").c_str(), 0600), 0);
  EXPECT_THAT(receiver().load(disk() / "pipe.tap").error(), HasSubstr("not a file"));  // without waiting
}

TEST_F(LoaderTest, EveryLoadStartsFromZeroedState) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(start(probePlugin()), 1);
    // The first round leaves the count at 3, so the second would see 3 here if the plug-in's data
    // survived the unload.
    EXPECT_EQ(probe<int32_t>("probe_idle_count"), 0);
    run(3);
    EXPECT_EQ(probe<int32_t>("probe_idle_count"), 3);
    // This key makes the plug-in leave, which frees the receiver for the next round.
    key(RKEY_Exit);
    EXPECT_TRUE(exited());
  }
}

TEST_F(LoaderTest, ATickMovesTheClockOnceAndDeliversTheConfiguredIdleEvents) {
  settings().idleEventsPerTick = 3;
  ASSERT_EQ(start(probePlugin()), 1);
  uint32_t before = now();
  receiver().tick();
  // The clock moves by one although three idle events were delivered.
  EXPECT_EQ(now(), before + 1);
  EXPECT_EQ(probe<int32_t>("probe_idle_count"), 3);
  key(RKEY_Ok);
  key(RKEY_Exit);
  // Each pair is the key sent and what the handler answered: OK comes back unchanged, while Exit
  // is consumed and gives 0.
  EXPECT_THAT(heard.keys, ElementsAre(std::pair{uint32_t(RKEY_Ok), uint32_t(RKEY_Ok)},
                                      std::pair{uint32_t(RKEY_Exit), 0u}));
}

TEST_F(LoaderTest, ExitFromMainUnloadsOnceMainReturns) {
  load(probePlugin());
  // Loading does not run main, so the variable can be set in between and main finds it.
  probe<int32_t>("probe_main_exits") = 1;
  emu::Expected<int32_t> result = receiver().runMain();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0);
  EXPECT_TRUE(exited());
  EXPECT_FALSE(receiver().running());
  EXPECT_EQ(heard.exits, 1);
  // With the plug-in gone the event reaches no handler, and the answer is 0.
  EXPECT_EQ(idle(), 0u);  // nothing left to deliver to
}

TEST_F(LoaderTest, ExitFromTheHandlerRemovesRegionsAndReportsHeldBlocks) {
  // The picture before the plug-in starts, to be compared with the one after it has left.
  emu::Image live = screen();
  ASSERT_EQ(start(probePlugin()), 1);
  EXPECT_EQ(pixel(100, 100), 0xFF0000FFu);
  EXPECT_EQ(key(RKEY_Ok), RKEY_Ok);  // not consumed: handed back
  // On this key the plug-in exits from inside its handler while it still holds one block of 100
  // bytes.
  EXPECT_EQ(key(RKEY_1), 0u);
  EXPECT_TRUE(exited());
  EXPECT_TRUE(receiver().screen().regions().empty());
  EXPECT_EQ(screen(), live);
  // What it held is told with its end, as information: no complaint.
  EXPECT_EQ(heard.exits, 1);
  EXPECT_EQ(heard.lastEnd.heldBlocks, 1u);
  EXPECT_EQ(heard.lastEnd.heldBytes, 100u);
  EXPECT_THAT(heard.logs, ::testing::IsEmpty());
  // The block reported as held has been released by the receiver, not by the plug-in.
  EXPECT_EQ(receiver().memory().liveBlocks(), 0u);
}

TEST_F(LoaderTest, AFrontEndEndingThePlugInFromItsSinkWaitsForItToReturn) {
  struct EndOnFrame : RecordingSink {
    emu::Receiver* receiver = nullptr;
    void onEvent(emu::Event event) override {
      // Asked before the event is moved into the base class's handler, since its body may be empty
      // afterwards.
      const bool sync = std::holds_alternative<emu::event::Sync>(event.body);
      RecordingSink::onEvent(std::move(event));
      // This runs inside a call the plug-in made, with the plug-in's code still on the stack. The
      // unload therefore has to wait until the handler returns, or that return would land in
      // unmapped memory.
      if (sync) receiver->unload();
    }
  } ender;
  ender.receiver = &receiver();
  receiver().setSink(&ender);
  ASSERT_EQ(start(probePlugin()), 1);
  key(RKEY_2);  // makes every call, TAP_Osd_Sync among them, then returns
  EXPECT_TRUE(exited());
  // The delete comes after the sync that asked for the end, so its presence in the log shows that
  // the rest of the handler ran.
  EXPECT_THAT(calls("TAP_Osd_Delete"), ElementsAre("TAP_Osd_Delete(1)"));  // it ran to its end
}

TEST_F(LoaderTest, EventsGoThroughTheSlotReadAfresh) {
  ASSERT_EQ(start(probePlugin()), 1);
  // Static because a lambda that captures nothing is needed to convert to a plain function
  // pointer.
  static uint32_t seen;
  seen = 0;
  // Replaced after the start: a receiver that had kept its own copy of the handler would still
  // call the old one.
  _tapTask[settings().taskIndex].eventHandler = [](uint32_t event, uint32_t code, uint32_t) -> uint32_t {
    seen = event | code;
    return 7;
  };
  // The answer of the new handler comes back through key unchanged.
  EXPECT_EQ(key(RKEY_Ok), 7u);
  EXPECT_EQ(seen, uint32_t(EVT_KEY) | uint32_t(RKEY_Ok));
  EXPECT_EQ(_curTapTask, settings().taskIndex);
}

TEST_F(LoaderTest, ASecondReceiverIsRefusedAndTheFirstServesOn) {
  ASSERT_EQ(start(probePlugin()), 1);
  EXPECT_THROW(emu::Receiver second, std::logic_error);
  ASSERT_NE(emu::Services::current(), nullptr);
  // Compared by address: the failed constructor must not have left its own services in place of
  // the first receiver's.
  EXPECT_EQ(&emu::Services::current()->settings, &settings());
  EXPECT_NE(_tapTask[settings().taskIndex].eventHandler, nullptr);
  idle();
  EXPECT_THAT(heard.logs, ::testing::IsEmpty());
}

TEST(ReceiverTest, OneGoneTheNextCanBeMadeAndNoneIsLeftCurrent) {
  // The second round would throw in the constructor if the first receiver had not given up its
  // place.
  for (int round = 0; round < 2; ++round) {
    {
      emu::Receiver receiver;
      ASSERT_NE(emu::Services::current(), nullptr);
      EXPECT_EQ(&emu::Services::current()->settings, &receiver.settings());
    }
    EXPECT_EQ(emu::Services::current(), nullptr);
    // The slot is named by number because the settings that hold the index went with the receiver.
    EXPECT_EQ(_tapTask[1].currentFolder, nullptr);  // no folder record of the receiver gone
  }
}

// What `receiver-emu run --trace` prints: every call with its arguments and result, the
// loader's and terminal calls too, each after what it reported itself.
TEST_F(LoaderTest, ATraceReportsEveryCallWithItsResult) {
  // Set before the start, so that the calls main makes are traced as well.
  settings().traceCalls = true;
  settings().openTerminals = {0};
  ASSERT_EQ(start(probePlugin()), 1);
  EXPECT_THAT(heard.traced, ElementsAre("TAP_Osd_Create(0,0,720,576,0,2) = 1",
                                        "TAP_Osd_FillBox(1,0,0,720,576,0xFF0000FF) = 0"));
  // Both records are emptied so that the checks below see only what the two keys cause.
  heard.traced.clear();
  heard.order.clear();
  key(RKEY_2);      // calls everything
  key(RKEY_0 + 4);  // opens a terminal, looks up the firmware objects
  // Whole lines are compared. Pointers appear as "ptr", which keeps the text the same from run to
  // run, and the two print calls are traced without a result.
  for (const char* call : {"TAP_GetTick() = 0", "TAP_MemAlloc(16) = ptr", "TAP_SPrint(ptr,\"%d-%s\")",
                           "TAP_Print(\"%s\\x0A\")", "dlsym(ptr,\"_osdInfo\") = ptr"}) {
    EXPECT_THAT(heard.traced, Contains(call));
  }
  // Only the start is compared, since the descriptor number returned differs between runs.
  EXPECT_THAT(heard.traced, Contains(StartsWith("open(\"/dev/pts/0\",1,0) = ")));
  EXPECT_THAT(heard.traced, Contains(StartsWith("dlopen(0,")));  // the flags are the target's numbers
  const auto print = std::find(heard.order.begin(), heard.order.end(), "print");
  // Stops here if nothing was printed, because the next line steps past this position.
  ASSERT_NE(print, heard.order.end());
  EXPECT_EQ(*std::next(print), "call") << "a call's line follows what it reported";
  // The key itself is reported last, after everything its handler did.
  EXPECT_EQ(heard.order.back(), "key");
}

}  // namespace
}  // namespace plimbo::test
