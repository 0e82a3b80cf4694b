/*
 * Turns messages into bytes for a stream socket and back. The sender builds header and texts in
 * one vector and writes until all of it is out; the reader gathers whatever arrives in a buffer
 * and hands over a message once its header and body are both complete. The reader's unread bytes
 * begin at an offset that moves only past a fully parsed message.
 */
#include "emulator/supervisor/wire.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace emu::wire {
namespace {

// kind, tick, four words, the count of texts, the bytes after the header
constexpr size_t kHeaderWords = 8;
constexpr size_t kHeaderBytes = kHeaderWords * 4;

// Low byte first whatever the host's order: 0x01020304 goes out as 04 03 02 01.
void putWord(std::vector<uint8_t>& out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(word >> (8 * i)));
}

uint32_t getWord(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

}  // namespace

const std::string& Message::text() const {
  static const std::string none;
  return texts.empty() ? none : texts.front();
}

bool send(int fd, const Message& message) {
  std::vector<uint8_t> bytes;
  size_t body = 0;
  // Each text costs a length word plus its bytes: "ab" and "" make 6 + 4 = 10.
  for (const std::string& text : message.texts) body += 4 + text.size();
  bytes.reserve(kHeaderBytes + body);
  putWord(bytes, uint32_t(message.kind));
  putWord(bytes, message.tick);
  for (uint32_t word : message.words) putWord(bytes, word);
  putWord(bytes, uint32_t(message.texts.size()));
  putWord(bytes, uint32_t(body));
  for (const std::string& text : message.texts) {
    putWord(bytes, uint32_t(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

Reader::Result Reader::buffered(Message& message) {
  const size_t available = buffer_.size() - start_;
  if (available < kHeaderBytes) return Result::NeedMore;
  const uint8_t* at = buffer_.data() + start_;
  const uint32_t count = getWord(at + 24), body = getWord(at + 28);
  // Checked before waiting for the body, so an oversized length is refused from the header alone.
  // The count is bounded first, which keeps 4 * count from overflowing.
  if (count > kMaxTexts || body > kMaxMessageBytes || body < 4 * count) return Result::Broken;
  if (available - kHeaderBytes < body) return Result::NeedMore;
  message.kind = Kind(getWord(at));
  message.tick = getWord(at + 4);
  for (size_t i = 0; i < 4; ++i) message.words[i] = getWord(at + 8 + 4 * i);
  message.texts.clear();
  const uint8_t* text = at + kHeaderBytes;
  const uint8_t* end = text + body;
  for (uint32_t i = 0; i < count; ++i) {
    if (end - text < 4) return Result::Broken;
    const uint32_t length = getWord(text);
    text += 4;
    if (uint64_t(end - text) < length) return Result::Broken;
    message.texts.emplace_back(reinterpret_cast<const char*>(text), length);
    text += length;
  }
  // The texts must fill the body exactly; leftover bytes count as broken.
  if (text != end) return Result::Broken;
  start_ += kHeaderBytes + body;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return Result::Message;
}

// One read can bring several messages, so a caller that waits on the descriptor should first drain
// buffered() until it says NeedMore.
Reader::Result Reader::next(int fd, Message& message) {
  if (Result result = buffered(message); result != Result::NeedMore) return result;
  if (start_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(start_));
    start_ = 0;
  }
  uint8_t chunk[65536];
  ssize_t n;
  do {
    n = ::read(fd, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Result::NeedMore;
  if (n <= 0) return Result::Closed;
  buffer_.insert(buffer_.end(), chunk, chunk + n);
  return buffered(message);
}

}  // namespace emu::wire
