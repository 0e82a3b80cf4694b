// What the receiver reports, as one value type: an Event is the tick it happened at and
// one of the records below. The core hands every event to one EventSink; the supervisor
// carries them from the child to the parent field by field, and the front ends write them
// as event lines from the same fields.
//
// Each record says once what it is:
//   kName        its name in the event lines and on the wire ("sound")
//   kFieldNames  the names the event lines give its fields, in the order of fields();
//                an empty name is a field the event lines leave out
//   kMaxBytes    the most its fields take on the wire; a text that would pass it is cut
//                by the sender, and a message above it is broken
//   fields()     its fields, for the code that treats every record alike
// A new kind of event is a record here, added to EventBody, plus what its consumers do
// with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "emulator/types/crash.h"
#include "emulator/types/image.h"
#include "emulator/types/record.h"

namespace emu {

// A key code, or what a handler made of one: the event lines write it in hex ("0x1001e").
enum class KeyCode : uint32_t {};

namespace event {

inline constexpr uint32_t kMaxText = 1u << 20;   // a line of text: a print, a log line, a call
inline constexpr uint32_t kMaxName = 64u << 10;  // a file's name or its place on the disk

struct Started {  // TAP_Main returned
  static constexpr std::string_view kName = "started";
  static constexpr std::array<std::string_view, 1> kFieldNames = {"result"};
  static constexpr uint32_t kMaxBytes = 4;
  int32_t result = 0;
  EMU_FIELDS(result)
};

struct Sync {  // TAP_Osd_Sync published the regions; nothing is composed for it
  static constexpr std::string_view kName = "sync";
  static constexpr std::array<std::string_view, 1> kFieldNames = {""};
  static constexpr uint32_t kMaxBytes = 8;
  uint64_t number = 0;  // the syncs so far, this one too
  EMU_FIELDS(number)
};

struct Sound {  // a sound started; a front end finds the file from the disk's root
  static constexpr std::string_view kName = "sound";
  static constexpr std::array<std::string_view, 2> kFieldNames = {"file", "path"};
  static constexpr uint32_t kMaxBytes = 2 * (4 + kMaxName);
  std::string file;      // the file's name: "red.wav"
  std::string diskPath;  // its place on the receiver's disk: "/ProgramFiles/Plimbo/red.wav"
  EMU_FIELDS(file, diskPath)
};

struct Print {  // TAP_Print
  static constexpr std::string_view kName = "print";
  static constexpr std::array<std::string_view, 1> kFieldNames = {"text"};
  static constexpr uint32_t kMaxBytes = 4 + kMaxText;
  std::string text;
  EMU_FIELDS(text)
};

struct Terminal {  // the plug-in wrote to a terminal it opened
  static constexpr std::string_view kName = "terminal";
  static constexpr std::array<std::string_view, 2> kFieldNames = {"pts", "text"};
  static constexpr uint32_t kMaxBytes = 4 + 4 + kMaxText;
  int32_t pts = 0;  // /dev/pts/N
  std::string text;
  EMU_FIELDS(pts, text)
};

struct Key {  // a key event was delivered
  static constexpr std::string_view kName = "key";
  static constexpr std::array<std::string_view, 2> kFieldNames = {"code", "result"};
  static constexpr uint32_t kMaxBytes = 8;
  KeyCode code{};
  KeyCode result{};  // what the event handler returned: the code passed on, or 0 (hex like it)
  EMU_FIELDS(code, result)
};

struct Log {  // a one-line complaint or report of the receiver
  static constexpr std::string_view kName = "log";
  static constexpr std::array<std::string_view, 1> kFieldNames = {"text"};
  static constexpr uint32_t kMaxBytes = 4 + kMaxText;
  std::string text;
  EMU_FIELDS(text)
};

struct Fault {  // a failure the settings asked for (fault injection)
  static constexpr std::string_view kName = "fault";
  static constexpr std::array<std::string_view, 1> kFieldNames = {"text"};
  static constexpr uint32_t kMaxBytes = 4 + kMaxText;
  std::string what;
  EMU_FIELDS(what)
};

// The plug-in ended and was unloaded, with the blocks of the receiver's memory it still
// held, which go with it. A plug-in may hold a block for its whole run by design (Plimbo
// holds its firmware description file), so they are information, not a complaint.
struct Exited {
  static constexpr std::string_view kName = "exited";
  static constexpr std::array<std::string_view, 2> kFieldNames = {"heldBlocks", "heldBytes"};
  static constexpr uint32_t kMaxBytes = 4 + 8;
  uint32_t heldBlocks = 0;
  uint64_t heldBytes = 0;
  EMU_FIELDS(heldBlocks, heldBytes)
};

struct Crashed : Crash {  // the supervisor's own: the child ended unasked (no Exited)
  static constexpr std::string_view kName = "crashed";
  static constexpr std::array<std::string_view, 4> kFieldNames = {"cause", "", "where", "text"};
  static constexpr uint32_t kMaxBytes = 4 + 4 + 2 * (4 + kMaxText);
  EMU_FIELDS(cause, signal, where, line)
};

struct Frame {  // the supervisor's: a frame the child composed into the shared page
  static constexpr std::string_view kName = "frame";
  static constexpr std::array<std::string_view, 1> kFieldNames = {"sync"};
  static constexpr uint32_t kMaxBytes = 8;
  uint64_t sync = 0;  // the screen as of this TAP_Osd_Sync
  Image image;        // not on the wire: the parent takes it from the shared page
  EMU_FIELDS(sync)
};

struct Call {  // an interface or C-library call of the plug-in, with its result (a trace)
  static constexpr std::string_view kName = "call";
  static constexpr std::array<std::string_view, 1> kFieldNames = {"text"};
  static constexpr uint32_t kMaxBytes = 4 + kMaxText;
  std::string text;  // TAP_Osd_Create(0,0,720,576,0,2) = 1
  EMU_FIELDS(text)
};

}  // namespace event

using EventBody = std::variant<event::Started, event::Sync, event::Sound, event::Print, event::Terminal,
                               event::Key, event::Log, event::Fault, event::Exited, event::Crashed,
                               event::Frame, event::Call>;

struct Event {
  uint32_t tick = 0;  // the receiver's tick when it happened
  EventBody body;
};

// Who hears the events: one call per event, on the thread that caused it, in order.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void onEvent(Event event) = 0;
  // The events so far are all there are for a while: the call that made them goes on (a
  // sink that holds its output back lets it out now).
  virtual void onPause() {}
};

}  // namespace emu
