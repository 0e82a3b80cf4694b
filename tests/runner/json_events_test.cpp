/*
 * Checks the two pieces that a front end uses to report a run: the turning of events into JSON
 * lines and the lookup of files on the emulated disk. Events with hand-picked bodies go through
 * jsonLine, and the text is either parsed again, where the encoding of bytes matters, or compared
 * exactly, where the layout matters. The disk test builds a real folder tree with links, asks
 * diskFile for paths in it, and removes the tree at the end.
 */
#include "emulator/frontends/common/json_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/frontends/common/receiver_setup.h"

namespace emu::frontends {
namespace {

using nlohmann::json;

// Wraps a body in an event and gives its text. The tick of 7 matters only to the test that
// compares a whole parsed object, which expects "tick":7.
std::string line(EventBody body, uint32_t tick = 7) { return jsonLine(Event{tick, std::move(body)}); }

TEST(JsonEvents, PlugInBytesBecomeLatin1Characters) {
  // Quotes, backslashes, control bytes and every high byte must survive as valid JSON.
  std::string bytes = "\"\\\n\t\x01\x7f";
  for (int b = 0x80; b <= 0xFF; ++b) bytes.push_back(static_cast<char>(b));
  const json print = json::parse(line(event::Print{bytes}));
  std::u32string expected = U"\"\\\n\t\x01\x7f";
  for (char32_t c = 0x80; c <= 0xFF; ++c) expected.push_back(c);
  std::u32string decoded;
  const std::string text = print["text"];
  for (size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      decoded.push_back(lead);
    } else {
      // A lead byte 110xxxxx starts a two-byte UTF-8 form, and a wrong one ends the test before
      // the next byte is read as its continuation.
      ASSERT_EQ(lead & 0xE0, 0xC0) << "only two-byte forms are needed for Latin-1";
      // The lead gives the upper bits and the next byte the lower six: 0xE9 arrives as C3 A9, so
      // (0x03 << 6) | 0x29 = 0xE9. The ++i also steps over the byte just used.
      decoded.push_back(((lead & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    }
  }
  EXPECT_EQ(decoded, expected);
  EXPECT_EQ(json::parse(line(event::Terminal{3, "d\xE9j\xE0 vu"})),
            json::parse(R"({"tick":7,"event":"terminal","pts":3,"text":"déjà vu"})"));
  const json sound = json::parse(line(event::Sound{"\xFF.wav", "/Sounds/\xFF.wav"}));
  EXPECT_EQ(sound["file"], "\u00FF.wav");
  EXPECT_EQ(sound["path"], "/Sounds/\u00FF.wav");
  EXPECT_EQ(json::parse(line(event::Log{"bad record \xA0"}))["text"], "bad record \u00A0");
}

// The lines as the README documents them, byte for byte: every kind a run prints.
TEST(JsonEvents, EachEventIsOneLineStampedWithTheTick) {
  // The signal is set although the expected line for this hang has no "signal" key, so the case
  // also shows that the number stays out of it.
  Crash crash;
  crash.cause = Crash::Cause::Hang;
  crash.signal = 9;
  crash.where = "TAP_Main";
  crash.line = "the plug-in hung";
  const struct {
    uint32_t tick;
    EventBody body;
    const char* line;
  } kCases[] = {
      {0, event::Started{1}, R"({"tick":0,"event":"started","result":1})"},
      {0, event::Started{-1}, R"({"tick":0,"event":"started","result":-1})"},
      {4294967295u, event::Sync{12}, R"({"tick":4294967295,"event":"sync"})"},
      {3, event::Key{KeyCode(0x1001E), KeyCode(0)}, R"({"tick":3,"event":"key","code":"0x1001e","result":"0x0"})"},
      {3, event::Key{KeyCode(0x80010047), KeyCode(0x10047)},
       R"({"tick":3,"event":"key","code":"0x80010047","result":"0x10047"})"},
      {3, event::Sound{"red.wav", "/P/red.wav"}, R"({"tick":3,"event":"sound","file":"red.wav","path":"/P/red.wav"})"},
      {3, event::Print{"a\n"}, R"({"tick":3,"event":"print","text":"a\n"})"},
      {3, event::Terminal{0, "t"}, R"({"tick":3,"event":"terminal","pts":0,"text":"t"})"},
      {3, event::Log{"l"}, R"({"tick":3,"event":"log","text":"l"})"},
      {3, event::Fault{"f"}, R"({"tick":3,"event":"fault","text":"f"})"},
      {3, event::Exited{}, R"({"tick":3,"event":"exited","heldBlocks":0,"heldBytes":0})"},
      {3, event::Exited{1, 716}, R"({"tick":3,"event":"exited","heldBlocks":1,"heldBytes":716})"},
      {3, event::Exited{2, uint64_t(1) << 33}, R"({"tick":3,"event":"exited","heldBlocks":2,"heldBytes":8589934592})"},
      {3, event::Crashed{crash}, R"({"tick":3,"event":"crashed","cause":"hang","where":"TAP_Main","text":"the plug-in hung"})"},
      {3, event::Call{"TAP_GetTick() = 3"}, R"({"tick":3,"event":"call","text":"TAP_GetTick() = 3"})"},
  };
  // The comparison is on text, so the order of keys counts too. The largest tick, 4294967295, must
  // not turn negative, and 1 << 33 = 8589934592 needs a count wider than 32 bits.
  for (const auto& c : kCases) EXPECT_EQ(jsonLine(Event{c.tick, c.body}), c.line);
  EXPECT_FALSE(hasLine(Event{0, event::Frame{1, {}}})) << "a frame is for a screen";
  EXPECT_TRUE(hasLine(Event{0, event::Sync{1}}));
}

TEST(DiskFile, FindsTheFilesOfTheDiskAndNothingOutsideIt) {
  std::string pattern = (std::filesystem::temp_directory_path() / "disk-file-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer;
  // afterwards pattern holds the real folder name.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path root = pattern, disk = root / "disk";
  std::filesystem::create_directories(disk / "Sounds");
  std::ofstream(disk / "Sounds" / "red.wav") << "RIFF";
  std::ofstream(root / "secret") << "no";
  std::filesystem::create_symlink(root / "secret", disk / "Sounds" / "out.wav");
  std::filesystem::create_symlink(disk / "Sounds" / "red.wav", disk / "Sounds" / "in.wav");

  // The expected side is canonical as well, because the temporary folder may itself be reached
  // through a link.
  EXPECT_EQ(diskFile(disk, "/Sounds/red.wav"), std::filesystem::canonical(disk / "Sounds" / "red.wav"));
  EXPECT_EQ(diskFile(disk, "/Sounds/in.wav"), std::filesystem::canonical(disk / "Sounds" / "red.wav"))
      << "a link that stays inside is followed";
  // The escapes aim at a file that exists: "/Sounds/../../secret" climbs from disk/Sounds to root
  // and would find root/secret. Folders, an empty path and an absent file must give no result
  // either.
  for (const char* outside : {"/Sounds/out.wav", "/../secret", "/Sounds/../../secret", "/Sounds", "/", "",
                              "/Sounds/absent.wav"}) {
    EXPECT_FALSE(diskFile(disk, outside)) << outside;
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace emu::frontends
