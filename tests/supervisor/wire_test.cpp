// The supervisor's wire: every record crosses whole, and a message that breaks its kind's
// bound or does not parse is broken, whatever the child sends.
#include "emulator/supervisor/wire.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace emu::wire {
namespace {

// Bytes in at one end of a socket pair, messages out at the other.
class Link : public ::testing::Test {
 protected:
  // A stream socket keeps no message boundaries, so the reader has to find them from the headers.
  // It is non-blocking so that a read with nothing to fetch returns instead of hanging the test.
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_), 0); }
  void TearDown() override {
    for (int fd : fds_) ::close(fd);
  }
  void put(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(sendBytes(fds_[0], bytes)); }
  Result take(Reader<Reply>::Message& message) { return reader_.next(fds_[1], message); }
  // Writes the three words by hand, low byte first, so that a test can claim a kind or length that
  // does not match the body: a length of 10 becomes 0A 00 00 00.
  static std::vector<uint8_t> header(uint32_t kind, uint32_t tick, uint32_t length) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : {kind, tick, length}) {
      for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(word >> (8 * i)));
    }
    return bytes;
  }

  int fds_[2] = {-1, -1};
  Reader<Reply> reader_;
};

TEST_F(Link, EveryRecordCrossesWhole) {
  PluginIdentity identity{3, 0x8000AB, "Plimbo", "me", "a game \xE9", "2027"};
  // Values where a crossing could lose something: a sync number above 32 bits, a text with a zero
  // byte inside, negative numbers, a lone byte that is not valid UTF-8, a record without contents.
  const std::vector<Reply> sent = {
      event::Started{-2},
      event::Sync{uint64_t(1) << 40 | 5},
      event::Sound{"red.wav", "/ProgramFiles/red.wav"},
      event::Terminal{-1, std::string("a\0b", 3)},
      event::Key{KeyCode(0x80010047), KeyCode(0xFFFFFFFF)},
      event::Exited{},
      event::Frame{7, {}},
      event::Call{"TAP_GetTick() = 3"},
      identity,
      Refused{"no"},
      Done{1, 1, -1, 9},
  };
  // All are written before the first is read, so the reader must split messages that lie back to
  // back. The ticks 100 to 110 tie each message to its place.
  for (size_t i = 0; i < sent.size(); ++i) {
    std::visit([&](const auto& record) { put(encode<Reply>(uint32_t(100 + i), record)); }, sent[i]);
  }
  for (size_t i = 0; i < sent.size(); ++i) {
    Reader<Reply>::Message got;
    ASSERT_EQ(take(got), Result::Message) << i;
    EXPECT_EQ(got.tick, 100 + i);
    ASSERT_EQ(got.body.index(), sent[i].index());
    std::visit(
        [&](const auto& record) {
          EXPECT_EQ(record.fields(), std::get<std::decay_t<decltype(record)>>(sent[i]).fields()) << i;
        },
        got.body);
  }
}

TEST_F(Link, ASenderCutsTextsToTheBound) {
  const std::vector<uint8_t> bytes = encode<Reply>(1, event::Print{std::string(event::kMaxText + 10, 'x')});
  EXPECT_EQ(bytes.size(), kHeaderBytes + event::Print::kMaxBytes);
  Reply got;
  // decode() is given the body alone, from just past the header to the end of the bytes.
  ASSERT_TRUE(decode(kKind<event::Print, Reply>, bytes.data() + kHeaderBytes, bytes.data() + bytes.size(), got));
  EXPECT_EQ(std::get<event::Print>(got).text, std::string(event::kMaxText, 'x'));
}

TEST_F(Link, AMessageThatBreaksItsBoundIsBroken) {
  const uint32_t print = kKind<event::Print, Reply>, key = kKind<event::Key, Reply>;
  const uint32_t sound = kKind<event::Sound, Reply>;
  auto with = [](std::vector<uint8_t> bytes, std::vector<uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  };
  // The header one byte over the bound comes with no body, so it has to be refused on the header
  // alone. The sound's eight zeros are two empty texts with four-byte lengths, which leaves x and
  // y over; the last text claims 9 bytes where 2 follow.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } kCases[] = {
      {"an unknown kind", header(uint32_t(std::variant_size_v<Reply>), 0, 0)},
      {"above its kind's bound, before the bytes arrive", header(print, 0, event::Print::kMaxBytes + 1)},
      {"a message shorter than its fields", with(header(key, 0, 4), {1, 2, 3, 4})},
      {"bytes left after the fields", with(header(sound, 0, 10), {0, 0, 0, 0, 0, 0, 0, 0, 'x', 'y'})},
      {"a text longer than its message", with(header(print, 0, 6), {9, 0, 0, 0, 'a', 'b'})},
  };
  for (const auto& c : kCases) {
    // A reader and socket pair for each case, so that nothing left of one broken message reaches
    // the next.
    Reader<Reply> reader;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    ASSERT_TRUE(sendBytes(fds[0], c.bytes));
    Reader<Reply>::Message got;
    Result result = reader.next(fds[1], got);
    EXPECT_EQ(result, Result::Broken) << c.what;
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

}  // namespace
}  // namespace emu::wire
