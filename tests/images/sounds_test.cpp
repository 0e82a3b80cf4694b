// The six sound files as the build writes them onto the PC receiver's disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The top byte is widened to unsigned before the shift, because as an int a byte of 0x80 or more
// would reach the sign bit. The caller must make sure that four bytes exist at the offset.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

struct Expected {
  const char* file;
  double minSeconds, maxSeconds;
};

TEST(Sounds, AreMonoPcmOfTheirLengthAndStartAndEndSilently) {
  const Expected sounds[] = {{"red.wav", 0.35, 0.5},  {"green.wav", 0.35, 0.5}, {"yellow.wav", 0.35, 0.5},
                             {"blue.wav", 0.35, 0.5}, {"fail.wav", 0.7, 0.9},   {"win.wav", 0.5, 1.5}};
  for (const Expected& e : sounds) {
    SCOPED_TRACE(e.file);
    std::ifstream in(std::string(PLIMBO_SOUND_DIR) + "/" + e.file, std::ios::binary);
    ASSERT_TRUE(in) << "missing";
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    // The fixed offsets below all lie in these 44 bytes, so a shorter file has to stop the test
    // here.
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes.
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1) << "PCM";
    EXPECT_EQ(le16(b, 22), 1) << "mono";
    const uint32_t rate = le32(b, 24);
    EXPECT_TRUE(rate == 22050 || rate == 44100) << rate;
    // Bytes per second for one channel of two-byte samples: 44100 gives 88200.
    EXPECT_EQ(le32(b, 28), rate * 2);
    EXPECT_EQ(le16(b, 32), 2);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    // The data must run to the end of the file, so everything from offset 44 on is samples.
    ASSERT_EQ(le32(b, 40), b.size() - 44);

    std::vector<int> samples;
    // The cast restores the sign, so 0xFFFF becomes -1. Samples are kept as int so that std::abs
    // can also take -32768.
    for (size_t at = 44; at + 1 < b.size(); at += 2) samples.push_back(static_cast<int16_t>(le16(b, at)));
    const double seconds = double(samples.size()) / rate;
    EXPECT_GE(seconds, e.minSeconds);
    EXPECT_LE(seconds, e.maxSeconds);

    auto peak = [](auto first, auto last) {
      int p = 0;
      for (auto it = first; it != last; ++it) p = std::max(p, std::abs(*it));
      return p;
    };
    const int loudest = peak(samples.begin(), samples.end());
    EXPECT_GT(loudest, 32767 / 4) << "too quiet";
    // The first and last 2 ms fade in from and out to silence: no click.
    const size_t edge = rate / 500;
    // The edge is 44 samples at 22050 and 88 at 44100. The limit follows the file's own peak:
    // 20000 allows less than 2000.
    EXPECT_LT(peak(samples.begin(), samples.begin() + edge), loudest / 10);
    EXPECT_LT(peak(samples.end() - edge, samples.end()), loudest / 10);
    EXPECT_LE(std::abs(samples.front()), 64);
    EXPECT_LE(std::abs(samples.back()), 64);
  }
}

}  // namespace
