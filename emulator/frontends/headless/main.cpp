// receiver-emu: the PC receiver's command-line front end.
#include <iostream>
#include <span>
#include <variant>

#include "emulator/frontends/headless/options.h"
#include "emulator/frontends/headless/run.h"

int main(int argc, char** argv) {
  using namespace emu::headless;
  // The program name is left out of the span. Help was asked for, so it goes to stdout and ends
  // with success; a usage error goes to stderr with the bad-input status.
  const CommandLine commandLine = parseCommandLine(std::span<const char* const>(argv + 1, argc - 1));
  if (std::holds_alternative<HelpRequest>(commandLine)) {
    std::cout << usageText();
    return kExitDone;
  }
  if (auto* error = std::get_if<UsageError>(&commandLine)) {
    report(std::cerr, error->message + " (see receiver-emu --help)");
    return kExitBadInput;
  }
  return runPlugin(std::get<RunOptions>(commandLine), std::cout, std::cerr);
}
