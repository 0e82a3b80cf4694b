// The command line of `receiver-emu`: `run` (the headless runner) or `serve` (the web
// front end).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "emulator/supervisor/sandbox.h"
#include "emulator/types/settings.h"

namespace emu::frontends {

struct RunOptions {
  std::filesystem::path plugin;
  std::optional<std::filesystem::path> disk;    // none: a scratch copy of the default disk
  std::optional<std::filesystem::path> script;  // none: run until the plug-in exits
  std::optional<std::filesystem::path> record;  // write the run's keys here as a script
  std::filesystem::path shotFolder;             // where a script's relative shot names lead
  std::optional<uint32_t> systemId;             // none: the receiver profile's own
  int remoteType = 1;
  bool virtualClock = false;
  bool trace = false;  // every call of the plug-in as a "call" event
  std::chrono::milliseconds hangLimit{5000};  // zero: no limit
  supervision::SandboxOptions sandbox;        // what confines the plug-in's process

  // Fault injection, for testing a plug-in's error paths.
  AllocationFaults allocationFaults;
  std::optional<std::vector<int>> terminals;  // the /dev/pts numbers that open; none: the receiver's own
  std::vector<std::string> hidden;            // firmware objects the loader does not find
  bool changeDirSwap = false;                 // TAP_Hdd_ChangeDir gives 0 for success
};

// The names --hide takes: the firmware's objects, and "program" for the running program.
std::span<const std::string_view> hideableNames();

// `serve` takes the receiver's options of `run` (no script, no recording) and where to
// listen.
struct ServeOptions {
  RunOptions receiver;
  uint16_t port = 8080;               // 0: any free port
  std::string address = "127.0.0.1";  // where it listens; only this machine by default
  std::vector<std::string> allowedHosts;  // Host names served besides the address and localhost
};

struct HelpRequest {};

struct UsageError {
  std::string message;
};

using CommandLine = std::variant<RunOptions, ServeOptions, HelpRequest, UsageError>;

// Parses the arguments after the program name.
CommandLine parseCommandLine(std::span<const char* const> args);

// What `receiver-emu --help` prints.
std::string usageText();

}  // namespace emu::frontends
