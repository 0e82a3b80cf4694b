/*
 * Sends byte blocks whole over a socket and cuts the incoming stream back into messages. Bytes
 * gather in one buffer, and each message is handed out as pointers into it. The next call on the
 * Framer may move or drop those bytes.
 */
#include "emulator/supervisor/wire.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

namespace emu::wire {
namespace {

uint32_t getWord(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

}  // namespace

bool sendBytes(int fd, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

Result Framer::buffered(Frame& frame) {
  // Dropped only now, so that the last frame's pointers held until this call.
  start_ += taken_;
  taken_ = 0;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  const size_t available = buffer_.size() - start_;
  if (available < kHeaderBytes) return Result::NeedMore;
  const uint8_t* at = buffer_.data() + start_;
  const uint32_t kind = getWord(at), length = getWord(at + 8);
  // Checked before the fields arrive, so an oversized length is refused rather than buffered for.
  if (!bound_(kind, length)) return Result::Broken;
  // Subtracting cannot wrap, as the header is present: with 20 bytes available, a length of 8 fits
  // and 9 waits.
  if (available - kHeaderBytes < length) return Result::NeedMore;
  frame.kind = kind;
  frame.tick = getWord(at + 4);
  frame.fields = at + kHeaderBytes;
  frame.end = frame.fields + length;
  taken_ = kHeaderBytes + length;
  return Result::Message;
}

void Framer::append(const uint8_t* bytes, size_t count) {
  start_ += taken_;  // the message handed out last is done with
  taken_ = 0;
  buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(start_));
  start_ = 0;
  buffer_.insert(buffer_.end(), bytes, bytes + count);
}

Result Framer::next(int fd, Frame& frame) {
  if (Result result = buffered(frame); result != Result::NeedMore) return result;
  uint8_t chunk[65536];
  ssize_t n;
  do {
    n = ::read(fd, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Result::NeedMore;
  // A read of 0 is the peer's end of stream.
  if (n <= 0) return Result::Closed;
  append(chunk, size_t(n));
  return buffered(frame);
}

}  // namespace emu::wire
