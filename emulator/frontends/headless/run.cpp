#include "emulator/frontends/headless/run.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "emulator/core/receiver.h"
#include "emulator/frontends/headless/json_events.h"
#include "emulator/frontends/headless/scratch_disk.h"
#include "emulator/frontends/headless/screenshot.h"
#include "emulator/frontends/headless/script.h"
#include "emulator/frontends/headless/stop_signals.h"

namespace emu::headless {
namespace {

// Reads and checks the whole script, so that a bad line stops the run before it starts.
std::optional<Script> loadScript(const std::filesystem::path& file, int remoteType, std::ostream& errors) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    errors << "receiver-emu: cannot read script '" << file.string() << "'\n";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = parseScript(text.str(), remoteType);
  if (auto* error = std::get_if<ScriptError>(&parsed)) {
    errors << "receiver-emu: " << file.string() << ":" << error->line << ": " << error->message << "\n";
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
  bool live() const { return receiver_.running() && !StopSignals::requested(); }

  bool saveShot(int line, const std::filesystem::path& file) {
    std::string error;
    if (!saveScreenshot(receiver_.composeScreen(), file, error)) {
      errors_ << "receiver-emu: script line " << line << ": " << error << "\n";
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

  std::optional<ScratchDisk> scratch;
  std::filesystem::path diskRoot;
  if (options.disk) {
    std::error_code ec;
    if (!std::filesystem::is_directory(*options.disk, ec)) {
      errors << "receiver-emu: disk folder '" << options.disk->string() << "' does not exist\n";
      return kExitBadInput;
    }
    diskRoot = *options.disk;
  } else {
    std::string error;
    scratch = ScratchDisk::copyOf(defaultDiskFolder(), error);
    if (!scratch) {
      errors << "receiver-emu: " << error << " (set PLIMBO_DISK or pass --disk)\n";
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
    errors << "receiver-emu: " << started.error() << "\n";
    return kExitBadInput;
  }
  Session session(receiver, writer, errors);
  if (script) return session.play(*script);
  while (session.step()) {
  }
  return kExitDone;
}

}  // namespace emu::headless
