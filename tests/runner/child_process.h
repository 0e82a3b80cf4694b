// Runs a program to its end with its output caught in files, for whole-program tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plimbo::test {

struct Finished {
  int exitCode;  // -1 when the program died of a signal
  std::string out;
  std::string err;
};

struct ChildOptions {
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of ours
  std::filesystem::path workingDirectory;                         // empty: ours
  bool outputClosed = false;  // stdout is a pipe nobody reads: every write fails
  bool ownProcessGroup = false;  // a signal to the program's group reaches not the test
  // Called now and then while the program runs, with what it has printed so far and its
  // process id; lets a test react to output (e.g. send a signal once it has started).
  std::function<void(const std::string& outSoFar, int pid)> watch;
};

// Runs command[0] (looked up on PATH) with the rest as its arguments. Output goes through
// files in `scratch`, which must exist.
Finished runChild(const std::vector<std::string>& command, const std::filesystem::path& scratch,
                  const ChildOptions& options = {});

std::string readFile(const std::filesystem::path& file);

// A program's words joined by '|' (in a cross build, the emulator that runs it first),
// then `args`: a command for runChild.
std::vector<std::string> commandLine(std::string_view words, std::vector<std::string> args);

}  // namespace plimbo::test
