#include "emulator/frontends/headless/run.h"

#include <algorithm>
#include <chrono>
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "emulator/frontends/common/json_events.h"
#include "emulator/frontends/common/receiver_setup.h"
#include "emulator/frontends/common/session_recorder.h"
#if PLIMBO_HAVE_VIDEO
#include "emulator/frontends/common/video_recorder.h"
#endif
#include "emulator/frontends/common/pending_file.h"
#include "emulator/frontends/headless/screenshot.h"
#include "emulator/frontends/common/script.h"
#include "emulator/frontends/headless/stop_signals.h"
#include "emulator/types/record.h"

namespace emu::headless {

using namespace frontends;

namespace {

// A saved screen: one more event line, the runner's own.
struct Shot {
  static constexpr std::string_view kName = "shot";
  static constexpr std::array<std::string_view, 1> kFieldNames = {"file"};
  std::filesystem::path file;
  EMU_FIELDS(file)
};

// The end of a script: whether it ran to its end (or its quit line), and the last line it ran.
struct ScriptEnd {
  static constexpr std::string_view kName = "script-end";
  static constexpr std::array<std::string_view, 2> kFieldNames = {"complete", "line"};
  bool complete = false;
  int32_t line = 0;
  EMU_FIELDS(complete, line)
};

#if PLIMBO_HAVE_VIDEO
using Video = VideoRecorder;
#else
struct Video {  // a build without libwebp records no video
  void onEvent(const Event&) {}
};
#endif

// Writes every event as a line as it comes, and hands it to the recorder and the video
// when there are. The lines of one call go out together when the session next looks
// whether the reader is still there (a flush a line was a system call for each), when the
// call pauses, and when a line comes more than 10 ms after the last flush: a long call's
// lines are not held back.
class EventLines final : public EventSink {
 public:
  EventLines(std::ostream& out, SessionRecorder* recorder, Video* video)
      : out_(out), recorder_(recorder), video_(video) {}

  void onPause() override { flush(); }
  void onEvent(Event event) override {
    if (recorder_) recorder_->onEvent(event);
    if (video_) video_->onEvent(event);
    if (hasLine(event)) write(jsonLine(event));
  }
  void write(const std::string& line) {
    out_ << line << '\n';
    if (std::chrono::steady_clock::now() - flushed_ > std::chrono::milliseconds(10)) flush();
  }
  // False once a line could not be written (the reader has gone).
  bool writing() {
    flush();
    return out_.good();
  }

 private:
  void flush() {
    out_.flush();
    flushed_ = std::chrono::steady_clock::now();
  }

  std::ostream& out_;
  SessionRecorder* recorder_;
  std::chrono::steady_clock::time_point flushed_ = std::chrono::steady_clock::now();
  Video* video_;
};

// Reads and checks the whole script, so that a bad line stops the run before it starts.
std::optional<Script> loadScript(const std::filesystem::path& file, int remoteType, std::ostream& errors) {
  if (std::string why = unusable(file, "script"); !why.empty()) {
    report(errors, why);
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text;
  // The final read usually comes up short and fails, so gcount() decides whether there is still
  // something to append: 5000 bytes arrive as 4096 and then 904.
  char block[4096];
  while (in.read(block, sizeof block) || in.gcount() > 0) text.append(block, size_t(in.gcount()));
  // Reaching the end sets the eof and fail bits, so only bad() tells of a real read error.
  if (in.bad()) {
    report(errors, "cannot read script '" + file.string() + "'");
    return std::nullopt;
  }
  auto parsed = parseScript(text, remoteType);
  if (auto* error = std::get_if<ScriptError>(&parsed)) {
    report(errors, file.string() + ":" + std::to_string(error->line) + ": " + error->message);
    return std::nullopt;
  }
  return std::get<Script>(std::move(parsed));
}

// Drives a started plug-in: ticks paced as its clock says, keys and shots as the script says.
// A script goes on after the plug-in exits (the receiver shows the live picture, its clock
// runs) and may start it again; a crash, a stop signal or a closed output ends it.
class Session {
 public:
  Session(SupervisedReceiver& receiver, EventLines& events, std::ostream& errors, std::filesystem::path shotFolder,
          bool virtualClock, const std::filesystem::path& plugin)
      : receiver_(receiver), events_(events), errors_(errors), shotFolder_(std::move(shotFolder)),
        step_(virtualClock ? 5000 : 10), posting_(virtualClock), plugin_(plugin) {}

  // Up to `ticks` ticks, in steps short enough to write the lines of each within a tenth of
  // a second of the real clock, and to notice a closed output then (a tenth holds ten live
  // ticks, and some ten thousand virtual ones); false once the run is over. `whilePlugin`:
  // only while the plug-in runs.
  bool wait(uint32_t ticks, bool whilePlugin) {
    while (ticks > 0) {
      if (over() || (whilePlugin && !receiver_.running())) return false;
      const uint32_t step = std::min(ticks, step_);
      // On the virtual clock nothing waits for the ticks: they are heard with later calls.
      if (posting_) {
        receiver_.postRun(step);
        ticks -= step;
      } else {
        const uint32_t ran = receiver_.run(step);
        if (ran == 0) return false;  // no child to run them
        ticks -= ran;
      }
    }
    return !over();
  }

  int play(const Script& script) {
    int lastLine = 0;
    bool complete = true;
    for (const Command& command : script) {
      // A shot is taken once everything before it is heard; keys posted after the
      // plug-in's end do nothing.
      if (std::holds_alternative<ShotCommand>(command.action)) receiver_.settle();
      if (over()) {
        complete = false;
        break;
      }
      lastLine = command.line;
      if (auto* key = std::get_if<KeyCommand>(&command.action)) {
        receiver_.postKey(key->code);  // heard with the next command's answer
      } else if (auto* wait = std::get_if<WaitCommand>(&command.action)) {
        this->wait(wait->ticks, false);
      } else if (auto* shot = std::get_if<ShotCommand>(&command.action)) {
        if (!saveShot(command.line, shot->file)) return kExitFailed;
      } else if (std::holds_alternative<StartCommand>(command.action)) {
        if (Expected<int32_t> started = receiver_.start(plugin_); !started && !receiver_.crash()) {
          report(errors_, "script line " + std::to_string(command.line) + ": " + started.error());
          return kExitFailed;
        }
      } else {
        break;  // quit
      }
    }
    receiver_.settle();
    complete = complete && !over();
    events_.write(jsonLine(receiver_.now(), ScriptEnd{complete, lastLine}));
    return kExitDone;
  }

  void runFree() {
    while (wait(UINT32_MAX, true)) {
    }
  }

 private:
  bool over() const { return receiver_.crash() || StopSignals::requested() || !events_.writing(); }

  bool saveShot(int line, const std::filesystem::path& file) {
    std::string error;
    if (!saveScreenshot(receiver_.frame(), shotFolder_ / file, error)) {
      report(errors_, "script line " + std::to_string(line) + ": " + error);
      return false;
    }
    events_.write(jsonLine(receiver_.now(), Shot{file}));
    return true;
  }

  SupervisedReceiver& receiver_;
  EventLines& events_;
  std::ostream& errors_;
  std::filesystem::path shotFolder_;
  uint32_t step_;
  bool posting_;
  const std::filesystem::path& plugin_;
};

bool saveRecording(const SessionRecorder& recorder, PendingFile& out, const std::filesystem::path& file,
                   std::ostream& errors) {
  if (!out.commit(recorder.script("Keys of a receiver-emu run; replay with run --virtual-clock --script FILE."))) {
    report(errors, "cannot write the recording '" + file.string() + "'");
    return false;
  }
  return true;
}

// The status and the line on the error stream for a plug-in that crashed or hung.
int reportCrash(const Crash& crash, std::ostream& errors) {
  report(errors, crash.line);
  return crash.cause == Crash::Cause::Hang ? kExitHung : kExitCrashed;
}

}  // namespace

int runPlugin(const RunOptions& options, std::ostream& events, std::ostream& errors) {
  std::optional<Script> script;
  if (options.script) {
    script = loadScript(*options.script, options.remoteType, errors);
    if (!script) return kExitBadInput;
  }

  if (std::string why = unusable(options.plugin, "plug-in"); !why.empty()) {
    report(errors, why);
    return kExitBadInput;
  }

  // Before the copy of the disk: a stop meanwhile leaves no partial copy behind.
  StopSignals stopSignals;
  std::optional<ScratchDisk> scratch;
  const std::optional<std::filesystem::path> diskRoot =
      diskFor(options, scratch, errors, [] { return StopSignals::requested(); });
  if (!diskRoot) return StopSignals::requested() ? kExitDone : kExitBadInput;

  // Begun before the run, so that a recording that cannot be saved loses no session; the
  // file itself is replaced only by a complete recording.
  std::optional<PendingFile> recording;
  if (options.record) {
    recording.emplace(*options.record);
    if (!recording->valid()) {
      report(errors, "cannot write the recording '" + options.record->string() + "'");
      return kExitBadInput;
    }
  }

#if !PLIMBO_HAVE_VIDEO
  if (options.video) {
    report(errors, "this build of receiver-emu writes no video (the PC build does)");
    return kExitBadInput;
  }
#endif

  SupervisorOptions supervision = supervisorOptions(options, *diskRoot);
  // Only a script's shots ask for frames between calls; a video takes every sync's.
  supervision.framesBetweenCalls = script && std::any_of(script->begin(), script->end(), [](const Command& c) {
    return std::holds_alternative<ShotCommand>(c.action);
  });
  supervision.streamFrames = supervision.everyFrame = options.video.has_value();
  SupervisedReceiver receiver(supervision);
  SessionRecorder recorder(options.remoteType, [&receiver] { return receiver.now(); });
#if PLIMBO_HAVE_VIDEO
  VideoRecorder video({options.video.value_or(""), options.videoWidth, options.videoHeight, options.videoFramesPerSecond});
#else
  Video video;
#endif
  EventLines writer(events, options.record ? &recorder : nullptr, options.video ? &video : nullptr);
  receiver.setSink(&writer);
  stopSignals.interrupt(&receiver);
  if (!reportSandbox(receiver.missingProtections(), options.sandbox, errors)) return kExitBadInput;
  if (options.debug) StopSignals::leaveInterruptToDebugger();

  if (Expected<int32_t> started = receiver.start(options.plugin); !started) {
    if (receiver.crash()) return reportCrash(*receiver.crash(), errors);
    if (StopSignals::requested()) return kExitDone;
    report(errors, started.error());
    return kExitBadInput;
  }
  Session session(receiver, writer, errors, options.shotFolder, options.virtualClock, options.plugin);
  int status = kExitDone;
  if (script) {
    status = session.play(*script);
  } else {
    session.runFree();
  }
  if (receiver.crash()) return reportCrash(*receiver.crash(), errors);
  if (!writer.writing()) {
    report(errors, "the event output was closed; run stopped");
    return kExitFailed;
  }
  if (options.record && !saveRecording(recorder, *recording, *options.record, errors)) return kExitFailed;
#if PLIMBO_HAVE_VIDEO
  if (options.video) {
    if (Status written = video.finish(receiver.now()); !written) {
      report(errors, written.error());
      return kExitFailed;
    }
  }
#endif
  return status;
}

}  // namespace emu::headless
