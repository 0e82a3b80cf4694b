#include "emulator/frontends/headless/run.h"

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "emulator/core/receiver.h"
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
class Session {
 public:
  Session(Receiver& receiver, JsonEventWriter& events, std::ostream& errors)
      : receiver_(receiver), events_(events), errors_(errors) {}

  // One tick with its idle event; false once the run is over.
  bool step() {
    if (!live()) return false;
    receiver_.pace();
    receiver_.tick();
    return true;
  }

  int play(const Script& script) {
    for (const Command& command : script) {
      if (!live()) break;
      if (auto* key = std::get_if<KeyCommand>(&command.action)) {
        receiver_.key(key->code);
      } else if (auto* wait = std::get_if<WaitCommand>(&command.action)) {
        for (uint32_t i = 0; i < wait->ticks && step(); ++i) {
        }
      } else if (auto* shot = std::get_if<ShotCommand>(&command.action)) {
        if (!saveShot(command.line, shot->file)) return kExitFailed;
      } else {
        break;  // quit
      }
    }
    return kExitDone;
  }

 private:
  bool live() const { return receiver_.running() && !StopSignals::requested() && events_.writing(); }

  bool saveShot(int line, const std::filesystem::path& file) {
    std::string error;
    if (!saveScreenshot(receiver_.frame(), file, error)) {
      report(errors_, "script line " + std::to_string(line) + ": " + error);
      return false;
    }
    events_.onShot(file);
    return true;
  }

  Receiver& receiver_;
  JsonEventWriter& events_;
  std::ostream& errors_;
};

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

  std::optional<ScratchDisk> scratch;
  std::filesystem::path diskRoot;
  if (options.disk) {
    if (std::string why = unusable(*options.disk, "disk", true); !why.empty()) {
      report(errors, why);
      return kExitBadInput;
    }
    diskRoot = *options.disk;
  } else {
    std::string error;
    scratch = ScratchDisk::copyOf(defaultDiskFolder(), error);
    if (!scratch) {
      report(errors, error + " (set PLIMBO_DISK or pass --disk)");
      return kExitBadInput;
    }
    diskRoot = scratch->root();
  }

  Settings settings;
  settings.virtualClock = options.virtualClock;
  settings.remoteType = options.remoteType;
  if (options.systemId) settings.systemId = *options.systemId;
  settings.diskRoot = diskRoot;
  Receiver receiver(settings);
  JsonEventWriter writer(events, [&receiver] { return receiver.now(); });
  receiver.setListener(&writer);
  StopSignals stopSignals;

  if (Expected<int32_t> started = receiver.start(options.plugin); !started) {
    report(errors, started.error());
    return kExitBadInput;
  }
  Session session(receiver, writer, errors);
  int status = kExitDone;
  if (script) {
    status = session.play(*script);
  } else {
    while (session.step()) {
    }
  }
  if (!writer.writing()) {
    report(errors, "the event output was closed; run stopped");
    return kExitFailed;
  }
  return status;
}

}  // namespace emu::headless
