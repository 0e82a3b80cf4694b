#include "tests/runner/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace plimbo::test {

// A file that cannot be opened yields an empty string; a watcher may be called before the child
// has created its output file.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Finished runChild(const std::vector<std::string>& command, const std::filesystem::path& scratch,
                  const ChildOptions& options) {
  const std::filesystem::path outFile = scratch / "child.out";
  const std::filesystem::path errFile = scratch / "child.err";
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  // A watcher must never read the output of a run before this one.
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  int deadPipe[2] = {-1, -1};
  if (options.outputClosed && pipe(deadPipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.ownProcessGroup) setpgid(0, 0);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(options.outputClosed ? deadPipe[1] : out, 1);
    if (options.outputClosed) close(deadPipe[0]);
    dup2(err, 2);
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (options.outputClosed) {
    close(deadPipe[0]);
    close(deadPipe[1]);
  }
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, options.watch ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0) throw std::runtime_error("waitpid failed");
    options.watch(readFile(outFile), pid);
    usleep(20000);
  }
  return Finished{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outFile), readFile(errFile)};
}

std::vector<std::string> commandLine(std::string_view words, std::vector<std::string> args) {
  std::vector<std::string> command;
  while (!words.empty()) {
    const size_t bar = words.find('|');
    command.emplace_back(words.substr(0, bar));
    words = bar == std::string_view::npos ? std::string_view{} : words.substr(bar + 1);
  }
  command.insert(command.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return command;
}

}  // namespace plimbo::test
