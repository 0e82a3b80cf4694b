// The messages between a supervised receiver's parent and its child, over a stream socket:
// a fixed header of 32-bit words, then the texts, each with its length. The child's side
// is not trusted: a message that does not parse ends the conversation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu::wire {

enum class Kind : uint32_t {
  // parent to child
  Run = 1,      // a: ticks
  Key,          // a: code
  Advance,      // a: ticks
  Frame,        // compose the screen into the shared frame
  Stop,         // end the plug-in and the child
  // child to parent: what the core's listener heard
  Started = 100,  // a: TAP_Main's result
  Sync,           // a, b: the sync number, low and high word
  Sound,          // texts: the file, its place on the receiver's disk and on the PC
  Print,          // text 0
  Terminal,       // a: the terminal's number; text 0
  KeyResult,      // a: code, b: the handler's result
  Exited,
  Log,            // text 0
  Fault,          // text 0
  // child to parent: the child's own
  Identity = 200,  // a: header version, b: id; texts: program, author, description, etc.
  FrameReady,      // a, b: the sync number of the frame in the shared frame
  Refused,         // start failed; text 0: why
  Done,            // a: the request's value; b: 1 while a plug-in is loaded; c, d: channel
};

struct Message {
  Kind kind{};
  uint32_t tick = 0;
  std::array<uint32_t, 4> words{};  // a, b, c, d
  std::vector<std::string> texts;

  uint32_t a() const { return words[0]; }
  uint32_t b() const { return words[1]; }
  const std::string& text() const;  // the first text, or an empty one
};

// Bounds on what a message may carry; beyond them the sender is broken.
inline constexpr uint32_t kMaxTexts = 8;
inline constexpr uint32_t kMaxMessageBytes = 16u << 20;

// Writes the whole message; false when the peer has gone.
bool send(int fd, const Message& message);

// Reads messages from a stream, keeping what arrives in pieces.
class Reader {
 public:
  enum class Result { Message, NeedMore, Closed, Broken };
  // Reads what the socket has (one read call) and takes out at most one message.
  Result next(int fd, Message& message);
  // A message already read whole, without touching the socket.
  Result buffered(Message& message);

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
};

}  // namespace emu::wire
