#include "emulator/frontends/headless/json_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace emu::headless {
namespace {

using nlohmann::json;

// Every line the writer printed, parsed back.
std::vector<json> lines(const std::string& text) {
  std::vector<json> parsed;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) parsed.push_back(json::parse(line));
  return parsed;
}

TEST(JsonEvents, PlugInBytesBecomeLatin1Characters) {
  std::ostringstream out;
  JsonEventWriter writer(out, [] { return 7u; });
  // Quotes, backslashes, control bytes and every high byte must survive as valid JSON.
  std::string bytes = "\"\\\n\t\x01\x7f";
  for (int b = 0x80; b <= 0xFF; ++b) bytes.push_back(static_cast<char>(b));
  writer.onPrint(bytes);
  writer.onTerminal(3, "d\xE9j\xE0 vu");
  writer.onSound({"\xFF.wav", "/Sounds/\xFF.wav", "/tmp/disk/Sounds/\xFF.wav"});
  writer.onLog("bad record \xA0");

  const std::vector<json> got = lines(out.str());
  ASSERT_EQ(got.size(), 4u);
  std::u32string expected = U"\"\\\n\t\x01\x7f";
  for (char32_t c = 0x80; c <= 0xFF; ++c) expected.push_back(c);
  std::u32string decoded;
  const std::string text = got[0]["text"];
  for (size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      decoded.push_back(lead);
    } else {
      ASSERT_EQ(lead & 0xE0, 0xC0) << "only two-byte forms are needed for Latin-1";
      decoded.push_back(((lead & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    }
  }
  EXPECT_EQ(decoded, expected);
  EXPECT_EQ(got[1], json::parse(R"({"tick":7,"event":"terminal","pts":3,"text":"déjà vu"})"));
  EXPECT_EQ(got[2]["file"], "\u00FF.wav");
  EXPECT_EQ(got[2]["path"], "/Sounds/\u00FF.wav");
  EXPECT_EQ(got[3]["text"], "bad record \u00A0");
  EXPECT_EQ(got[3]["event"], "log");
}

TEST(JsonEvents, EachEventIsOneLineStampedWithTheTick) {
  std::ostringstream out;
  uint32_t tick = 0;
  JsonEventWriter writer(out, [&] { return tick; });
  writer.onStarted(1);
  writer.onStarted(-1);
  tick = 4294967295u;
  writer.onSync();
  writer.onKey(0x1001E, 0);
  writer.onKey(0x80010047, 0x10047);
  writer.onExited();
  writer.onShot("out/a b.png");

  EXPECT_EQ(out.str(),
            "{\"tick\":0,\"event\":\"started\",\"result\":1}\n"
            "{\"tick\":0,\"event\":\"started\",\"result\":-1}\n"
            "{\"tick\":4294967295,\"event\":\"sync\"}\n"
            "{\"tick\":4294967295,\"event\":\"key\",\"code\":\"0x1001e\",\"result\":\"0x0\"}\n"
            "{\"tick\":4294967295,\"event\":\"key\",\"code\":\"0x80010047\",\"result\":\"0x10047\"}\n"
            "{\"tick\":4294967295,\"event\":\"exited\"}\n"
            "{\"tick\":4294967295,\"event\":\"shot\",\"file\":\"out/a b.png\"}\n");
}

}  // namespace
}  // namespace emu::headless
