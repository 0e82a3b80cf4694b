// The messages between a supervised receiver's parent and its child, over a stream socket.
// A message is one record of a list both sides know (a Request, a Reply):
//   kind   32 bits: the record's place in the list
//   tick   32 bits: the child's tick (0 in requests)
//   bytes  32 bits: the length of the fields that follow
//   fields in the order of the record's fields(): integers and enumerations little-endian
//          at their own width, texts as a 32-bit length and the bytes
// The child's side is not trusted: a message of an unknown kind, above its kind's bound
// (kMaxBytes), or whose fields do not fill it exactly is broken and ends the conversation.
// A sender cuts texts so that every record it sends keeps to its bound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "emulator/supervisor/codec.h"
#include "emulator/types/event.h"
#include "emulator/types/plugin_identity.h"
#include "emulator/types/record.h"

namespace emu::wire {

// The parent's requests.
struct Run {  // `ticks` ticks with their idle events
  static constexpr uint32_t kMaxBytes = 4;
  uint32_t ticks = 0;
  EMU_FIELDS(ticks)
};
struct Key {  // one key event
  static constexpr uint32_t kMaxBytes = 4;
  uint32_t code = 0;
  EMU_FIELDS(code)
};
struct Advance {  // the virtual clock on, without events
  static constexpr uint32_t kMaxBytes = 4;
  uint32_t ticks = 0;
  EMU_FIELDS(ticks)
};
struct ComposeFrame {  // the screen into the shared frame; answered by an event::Frame
  static constexpr uint32_t kMaxBytes = 0;
  EMU_FIELDS()
};
struct Stop {  // end the plug-in and the child
  static constexpr uint32_t kMaxBytes = 0;
  EMU_FIELDS()
};
using Request = std::variant<Run, Key, Advance, ComposeFrame, Stop>;

// The child's own replies, beside the events its receiver reports.
struct Refused {  // the start failed
  static constexpr uint32_t kMaxBytes = 4 + event::kMaxText;
  std::string why;
  EMU_FIELDS(why)
};
struct Done {  // a request was carried out
  static constexpr uint32_t kMaxBytes = 16;
  uint32_t value = 0;   // what the request gave
  uint32_t loaded = 0;  // 1 while a plug-in is loaded
  int32_t svcType = 0, svcNum = 0;  // the live channel
  EMU_FIELDS(value, loaded, svcType, svcNum)
};

template <class Variant, class... More>
struct Extended;
template <class... Alternatives, class... More>
struct Extended<std::variant<Alternatives...>, More...> {
  using type = std::variant<Alternatives..., More...>;
};
// Everything a child sends: an event of its receiver (never a Crashed: only the parent
// knows of crashes), the identity of the plug-in it loaded, a refusal or an answer.
using Reply = Extended<EventBody, PluginIdentity, Refused, Done>::type;

template <class T, class Variant>
struct IndexOf;
template <class T, class... Alternatives>
struct IndexOf<T, std::variant<Alternatives...>> {
  static constexpr size_t value = [] {
    constexpr bool kSame[] = {std::is_same_v<T, Alternatives>...};
    size_t index = 0;
    while (index < sizeof...(Alternatives) && !kSame[index]) ++index;
    return index;
  }();
  static_assert(value < sizeof...(Alternatives), "not a record of this list");
};
// A record's kind in its list.
template <class Record, class Variant>
inline constexpr uint32_t kKind = uint32_t(IndexOf<Record, Variant>::value);

inline constexpr size_t kHeaderBytes = 12;


// A whole message: header and fields.
template <class Variant, class Record>
std::vector<uint8_t> encode(uint32_t tick, const Record& record) {
  std::vector<uint8_t> bytes;
  bytes.reserve(kHeaderBytes + 64);
  codec::putInteger(bytes, kKind<Record, Variant>);
  codec::putInteger(bytes, tick);
  codec::putInteger(bytes, uint32_t(0));
  codec::putFields(bytes, record);
  const uint32_t length = uint32_t(bytes.size() - kHeaderBytes);
  for (size_t i = 0; i < 4; ++i) bytes[8 + i] = uint8_t(length >> (8 * i));
  return bytes;
}

// The most bytes a message of each kind of the list may carry after its header.
template <class Variant>
struct Bounds;
template <class... Records>
struct Bounds<std::variant<Records...>> {
  static constexpr std::array<uint32_t, sizeof...(Records)> kMaxBytes = {Records::kMaxBytes...};
};

// The record of kind `kind` read from its fields; false when they do not make one.
template <class Variant>
bool decode(uint32_t kind, const uint8_t* at, const uint8_t* end, Variant& out) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    bool made = false;
    (void)((kind == I && ((made = codec::getFields(at, end, out.template emplace<I>())), true)) || ...);
    return made;
  }(std::make_index_sequence<std::variant_size_v<Variant>>());
}

// Writes the whole message; false when the peer has gone.
bool sendBytes(int fd, const std::vector<uint8_t>& bytes);

template <class Variant, class Record>
bool send(int fd, uint32_t tick, const Record& record) {
  return sendBytes(fd, encode<Variant>(tick, record));
}

enum class Result { Message, NeedMore, Closed, Broken };

// The bytes of one message as they arrive in pieces: kind, tick and fields.
class Framer {
 public:
  struct Frame {
    uint32_t kind = 0, tick = 0;
    const uint8_t* fields = nullptr;
    const uint8_t* end = nullptr;
  };
  // `bound(kind)`: the most bytes a kind may carry, or nothing for an unknown kind.
  using Bound = bool (*)(uint32_t kind, uint32_t bytes);
  explicit Framer(Bound bound) : bound_(bound) {}
  // A whole message already read, without touching the socket; valid until the next call.
  Result buffered(Frame& frame);
  // Reads what the socket has (one read call), then as buffered().
  Result next(int fd, Frame& frame);
  // Bytes that arrived some other way.
  void append(const uint8_t* bytes, size_t count);

 private:
  Bound bound_;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  size_t taken_ = 0;  // the bytes of the message handed out last
};

// Reads the messages of one list from a stream, each checked against its kind's bound.
template <class Variant>
class Reader {
 public:
  struct Message {
    uint32_t tick = 0;
    Variant body;
  };
  Result next(int fd, Message& message) { return take(framer_.next(fd, frame_), message); }
  Result buffered(Message& message) { return take(framer_.buffered(frame_), message); }
  void append(const uint8_t* bytes, size_t count) { framer_.append(bytes, count); }

 private:
  static bool fits(uint32_t kind, uint32_t bytes) {
    return kind < Bounds<Variant>::kMaxBytes.size() && bytes <= Bounds<Variant>::kMaxBytes[kind];
  }
  Result take(Result result, Message& message) {
    if (result != Result::Message) return result;
    message.tick = frame_.tick;
    return decode(frame_.kind, frame_.fields, frame_.end, message.body) ? Result::Message : Result::Broken;
  }
  Framer framer_{&fits};
  Framer::Frame frame_;
};

}  // namespace emu::wire
