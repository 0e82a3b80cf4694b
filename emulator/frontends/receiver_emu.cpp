// receiver-emu: the PC receiver. `run` drives a plug-in headless; `serve` shows it in a
// web page; `test` runs a plug-in's test cases; `check` reads a plug-in file as the
// receiver does before loading it.
#include <algorithm>
#include <iostream>
#include <span>
#include <string_view>
#include <variant>

#include "emulator/frontends/common/options.h"
#include "emulator/frontends/common/receiver_setup.h"
#include "emulator/frontends/headless/plugin_check.h"
#include "emulator/frontends/headless/plugin_tests.h"
#include "emulator/frontends/headless/run.h"
#ifdef PLIMBO_HAVE_WEB
#include "emulator/frontends/web/serve.h"
#endif

int main(int argc, char** argv) {
  using namespace emu::frontends;
  const std::string_view first = argc > 1 ? argv[1] : "";
  const std::span<const char* const> rest(argv + std::min(argc, 2), argc - std::min(argc, 2));
  if (first == "test") return emu::headless::testCommand(rest, std::cout, std::cerr);
  if (first == "check") return emu::headless::checkCommand(rest, std::cout, std::cerr);
  if (first == "--list-calls") {
    emu::headless::listCalls(std::cout);
    return kExitDone;
  }
  const CommandLine commandLine = parseCommandLine(std::span<const char* const>(argv + 1, argc - 1));
  if (std::holds_alternative<HelpRequest>(commandLine)) {
    std::cout << usageText();
    return kExitDone;
  }
  if (auto* error = std::get_if<UsageError>(&commandLine)) {
    report(std::cerr, error->message + " (see receiver-emu --help)");
    return kExitBadInput;
  }
  if (auto* serve = std::get_if<ServeOptions>(&commandLine)) {
#ifdef PLIMBO_HAVE_WEB
    return emu::web::serve(*serve, std::cout, std::cerr);
#else
    (void)serve;
    std::cerr << "receiver-emu: this build has no web front end (the receiver build runs headless only)\n";
    return kExitBadInput;
#endif
  }
  return emu::headless::runPlugin(std::get<RunOptions>(commandLine), std::cout, std::cerr);
}
