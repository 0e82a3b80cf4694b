#include "emulator/frontends/headless/run.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "emulator/frontends/common/session_recorder.h"
#if PLIMBO_HAVE_VIDEO
#include "emulator/frontends/common/video_recorder.h"
#endif
#include "emulator/supervisor/supervised_receiver.h"
#include "emulator/types/printable.h"
#include "emulator/frontends/headless/json_events.h"
#include "emulator/frontends/headless/scratch_disk.h"
#include "emulator/frontends/headless/screenshot.h"
#include "emulator/frontends/headless/script.h"
#include "emulator/frontends/headless/stop_signals.h"

namespace emu::headless {

void report(std::ostream& errors, std::string_view line) { errors << "receiver-emu: " << printable(line) << "\n"; }

namespace {

// Why `path` cannot be used as a file (or, with `folder`, as a folder); empty if it can.
std::string unusable(const std::filesystem::path& path, std::string_view what, bool folder = false) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  const std::string name = std::string(what) + " '" + path.string() + "'";
  if (!std::filesystem::exists(status)) return name + " does not exist";
  if (folder && !std::filesystem::is_directory(status)) return name + " is not a folder";
  if (!folder && !std::filesystem::is_regular_file(status)) return name + " is not a file";
  return {};
}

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
// A script goes on after the plug-in exits (the receiver shows the live picture, its clock
// runs) and may start it again; a crash, a stop signal or a closed output ends it.
class Session {
 public:
  Session(SupervisedReceiver& receiver, JsonEventWriter& events, std::ostream& errors,
          const std::filesystem::path& plugin)
      : receiver_(receiver), events_(events), errors_(errors), plugin_(plugin) {}

  // Up to `ticks` ticks, in steps short enough to notice a closed output within a second of
  // the real clock; false once the run is over. `whilePlugin`: only while the plug-in runs.
  bool wait(uint32_t ticks, bool whilePlugin) {
    constexpr uint32_t kStep = 100;
    while (ticks > 0) {
      if (over() || (whilePlugin && !receiver_.running())) return false;
      const uint32_t ran = receiver_.run(std::min(ticks, kStep));
      if (ran == 0) return false;  // no child to run them
      ticks -= ran;
    }
    return !over();
  }

  int play(const Script& script) {
    int lastLine = 0;
    bool complete = true;
    for (const Command& command : script) {
      if (over()) {
        complete = false;
        break;
      }
      lastLine = command.line;
      if (auto* key = std::get_if<KeyCommand>(&command.action)) {
        receiver_.key(key->code);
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
    complete = complete && !over();
    events_.onScriptEnd(complete, lastLine);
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
    if (!saveScreenshot(receiver_.frame(), file, error)) {
      report(errors_, "script line " + std::to_string(line) + ": " + error);
      return false;
    }
    events_.onShot(file);
    return true;
  }

  SupervisedReceiver& receiver_;
  JsonEventWriter& events_;
  std::ostream& errors_;
  const std::filesystem::path& plugin_;
};

bool saveRecording(const frontends::SessionRecorder& recorder, std::ofstream& out,
                   const std::filesystem::path& file, std::ostream& errors) {
  out << recorder.script("Keys of a receiver-emu run; replay with run --virtual-clock --script FILE.");
  out.close();
  if (!out) {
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

std::optional<std::filesystem::path> diskFor(const RunOptions& options, std::optional<ScratchDisk>& scratch,
                                            std::ostream& errors) {
  if (options.disk) {
    if (std::string why = unusable(*options.disk, "disk", true); !why.empty()) {
      report(errors, why);
      return std::nullopt;
    }
    return *options.disk;
  }
  std::string error;
  scratch = ScratchDisk::copyOf(defaultDiskFolder(), error);
  if (!scratch) {
    report(errors, error + " (set PLIMBO_DISK or pass --disk)");
    return std::nullopt;
  }
  return scratch->root();
}

SupervisorOptions supervisorOptions(const RunOptions& options, const std::filesystem::path& diskRoot) {
  SupervisorOptions supervision;
  Settings& settings = supervision.settings;
  settings.virtualClock = options.virtualClock;
  settings.remoteType = options.remoteType;
  if (options.systemId) settings.systemId = *options.systemId;
  settings.diskRoot = diskRoot;
  settings.allocationFaults = options.allocationFaults;
  if (options.terminals) settings.openTerminals = *options.terminals;
  for (const std::string& name : options.hidden) {
    (name == "_osdInfo"     ? settings.hideOsdInfo
     : name == "_tapTask"   ? settings.hideTapTask
     : name == "_curTapTask" ? settings.hideCurTapTask
                            : settings.failProgramDlopen) = true;
  }
  settings.changeDirSuccessIsZero = options.changeDirSwap;
  supervision.hangLimit = options.hangLimit;
  supervision.announce = options.debug;
  supervision.coreDump = options.coreDump;
  return supervision;
}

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

  std::optional<ScratchDisk> scratch;
  const std::optional<std::filesystem::path> diskRoot = diskFor(options, scratch, errors);
  if (!diskRoot) return kExitBadInput;

  // Made before the run, so that a recording that cannot be saved loses no session.
  std::ofstream recording;
  if (options.record) {
    recording.open(*options.record, std::ios::binary | std::ios::trunc);
    if (!recording) {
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
  supervision.streamFrames = supervision.everyFrame = options.video.has_value();
  SupervisedReceiver receiver(supervision);
  const auto now = [&receiver] { return receiver.now(); };
  JsonEventWriter writer(events, now);
  frontends::SessionRecorder recorder(options.remoteType, now);
  frontends::ListenerPair writeAndRecord(writer, recorder);
  SupervisorListener* listener = options.record ? static_cast<SupervisorListener*>(&writeAndRecord) : &writer;
#if PLIMBO_HAVE_VIDEO
  frontends::VideoRecorder video(
      {options.video.value_or(""), options.videoWidth, options.videoHeight, options.videoFramesPerSecond}, now);
  frontends::ListenerPair withVideo(*listener, video);
  if (options.video) listener = &withVideo;
#endif
  receiver.setListener(listener);
  StopSignals stopSignals(&receiver, !options.debug);

  if (Expected<int32_t> started = receiver.start(options.plugin); !started) {
    if (receiver.crash()) return reportCrash(*receiver.crash(), errors);
    if (StopSignals::requested()) return kExitDone;
    report(errors, started.error());
    return kExitBadInput;
  }
  Session session(receiver, writer, errors, options.plugin);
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
  if (options.record && !saveRecording(recorder, recording, *options.record, errors)) return kExitFailed;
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
