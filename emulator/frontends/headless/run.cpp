#include "emulator/frontends/headless/run.h"

#include <algorithm>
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
#include "emulator/frontends/headless/pending_file.h"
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

// Writes every event as a line as it comes, and hands it to the recorder when there is one.
class EventLines final : public EventSink {
 public:
  EventLines(std::ostream& out, SessionRecorder* recorder) : out_(out), recorder_(recorder) {}

  void onEvent(Event event) override {
    if (recorder_) recorder_->onEvent(event);
    if (hasLine(event)) write(jsonLine(event));
  }
  void write(const std::string& line) {
    out_ << line << '\n';
    out_.flush();
  }
  // False once a line could not be written (the reader has gone).
  bool writing() const { return out_.good(); }

 private:
  std::ostream& out_;
  SessionRecorder* recorder_;
};

// Reads and checks the whole script, so that a bad line stops the run before it starts.
std::optional<Script> loadScript(const std::filesystem::path& file, int remoteType, std::ostream& errors) {
  if (std::string why = unusable(file, "script"); !why.empty()) {
    report(errors, why);
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text;
  char block[4096];
  while (in.read(block, sizeof block) || in.gcount() > 0) text.append(block, size_t(in.gcount()));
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
class Session {
 public:
  Session(SupervisedReceiver& receiver, EventLines& events, std::ostream& errors, std::filesystem::path shotFolder)
      : receiver_(receiver), events_(events), errors_(errors), shotFolder_(std::move(shotFolder)) {}

  // Up to `ticks` ticks, in steps short enough to notice a closed output within a second of
  // the real clock; false once the run is over.
  bool wait(uint32_t ticks) {
    constexpr uint32_t kStep = 100;
    while (ticks > 0) {
      if (!live()) return false;
      const uint32_t step = std::min(ticks, kStep);
      if (receiver_.run(step) < step && !live()) return false;
      ticks -= step;
    }
    return live();
  }

  int play(const Script& script) {
    for (const Command& command : script) {
      if (!live()) break;
      if (auto* key = std::get_if<KeyCommand>(&command.action)) {
        receiver_.key(key->code);
      } else if (auto* wait = std::get_if<WaitCommand>(&command.action)) {
        this->wait(wait->ticks);
      } else if (auto* shot = std::get_if<ShotCommand>(&command.action)) {
        if (!saveShot(command.line, shot->file)) return kExitFailed;
      } else {
        break;  // quit
      }
    }
    return kExitDone;
  }

  void runFree() {
    while (wait(UINT32_MAX)) {
    }
  }

 private:
  bool live() const { return receiver_.running() && !StopSignals::requested() && events_.writing(); }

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

  const SupervisorOptions supervision = supervisorOptions(options, *diskRoot);
  SupervisedReceiver receiver(supervision);
  SessionRecorder recorder(options.remoteType, [&receiver] { return receiver.now(); });
  EventLines writer(events, options.record ? &recorder : nullptr);
  receiver.setSink(&writer);
  stopSignals.interrupt(&receiver);
  if (!reportSandbox(receiver.missingProtections(), options.sandbox, errors)) return kExitBadInput;

  if (Expected<int32_t> started = receiver.start(options.plugin); !started) {
    if (receiver.crash()) return reportCrash(*receiver.crash(), errors);
    if (StopSignals::requested()) return kExitDone;
    report(errors, started.error());
    return kExitBadInput;
  }
  Session session(receiver, writer, errors, options.shotFolder);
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
  return status;
}

}  // namespace emu::headless
