// The command line of `receiver-emu run`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace emu::headless {

struct RunOptions {
  std::filesystem::path plugin;
  std::optional<std::filesystem::path> disk;    // none: a scratch copy of the default disk
  std::optional<std::filesystem::path> script;  // none: run until the plug-in exits
  std::optional<uint32_t> systemId;             // none: the receiver profile's own
  int remoteType = 1;
  bool virtualClock = false;
};

struct HelpRequest {};

struct UsageError {
  std::string message;
};

using CommandLine = std::variant<RunOptions, HelpRequest, UsageError>;

// Parses the arguments after the program name.
CommandLine parseCommandLine(std::span<const char* const> args);

// What `receiver-emu --help` prints.
std::string usageText();

}  // namespace emu::headless
