// Writes what the receiver reports as one JSON object a line, each with "tick" and "event":
//   {"tick":120,"event":"sound","file":"red.wav","path":"/ProgramFiles/Plimbo/red.wav"}
// Texts from the plug-in are ISO 8859-1 bytes; each byte becomes the character of the same
// code point, so every line is valid UTF-8 JSON whatever the plug-in wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "emulator/supervisor/supervised_receiver.h"

namespace emu::headless {

// Each byte to the UTF-8 form of the Latin-1 character it stands for.
std::string latin1ToUtf8(std::string_view bytes);

// A code (a key, a plug-in id) as the lines write it: "0x1001e".
std::string hexCode(uint32_t code);

// What a crash report holds beyond its cause and line, when the child saw its signal:
//   {"signal":"SIGSEGV","address":"0x0","pc":"rogue.tap+0x111d","backtrace":[{"offset":
//   "0x111d","function":"crash","file":"/src/rogue.cpp","line":34}, ...]}
// The backtrace holds the plug-in's frames, innermost first; names and lines where the file
// (or its debug file) has them.
nlohmann::ordered_json crashDetails(const Crash& crash);

class JsonEventWriter final : public SupervisorListener {
 public:
  using TickSource = std::function<uint32_t()>;

  // `now` gives the tick stamped on each line.
  JsonEventWriter(std::ostream& out, TickSource now);

  void onStarted(int32_t result) override;
  void onSync() override;
  void onSound(const SoundEvent& sound) override;
  void onPrint(std::string text) override;
  void onTerminal(int pts, std::string text) override;
  void onKey(uint32_t code, uint32_t result) override;
  void onExited() override;
  void onLog(std::string text) override;
  void onFault(std::string what) override;
  void onCrash(const Crash& crash) override;

  // A screenshot the runner has saved.
  void onShot(const std::filesystem::path& file);
  // The runner's script has ended: `complete` when it ran to its end (or its quit line),
  // `line` the last line it ran.
  void onScriptEnd(bool complete, int line);

  // False once a line could not be written (the reader has gone).
  bool writing() const { return out_.good(); }

 private:
  void write(std::string_view event, nlohmann::ordered_json fields = nlohmann::ordered_json::object());

  std::ostream& out_;
  TickSource now_;
};

}  // namespace emu::headless
