// The process that forks a supervised receiver's children. It is forked once, when the
// front end makes its SupervisedReceiver, and from then on makes only system calls that
// are safe in a process forked from one with other threads: it takes no lock, allocates
// nothing and never returns into the front end's code. So every child is forked from a
// process with one thread, whatever threads the front end (a web server) runs meanwhile,
// and no lock another thread held at the fork (the allocator's, the loader's, a stream's)
// can be held for ever in a child. (A cross-built receiver runs under qemu-user, which
// cannot exec another target program, so the children cannot be fresh programs instead.)
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace emu::supervision {

class Zygote {
 public:
  // What a child runs, in the zygote's copy of the front end's memory; it never returns.
  using ChildMain = void (*)(void* context, int fd, const char* plugin);

  Zygote(ChildMain main, void* context);  // forks the zygote; valid() says whether it lives
  ~Zygote();                              // ends it (its children go with it)
  Zygote(const Zygote&) = delete;
  Zygote& operator=(const Zygote&) = delete;

  bool valid() const { return pid_ > 0; }

  struct Child {
    pid_t pid;
    int fd;  // the parent's end of the child's socket
  };
  // A new child for `plugin`; nothing, and why in `error`, when none could be made.
  std::optional<Child> spawn(const std::string& plugin, std::string& error);
  // The wait status of a child that has ended or is about to: one that is still running
  // after `graceMs` is killed first. Nothing when the zygote itself has gone (its children
  // went with it).
  std::optional<int> reap(pid_t child, uint32_t graceMs);

  // How the zygote ended, e.g. "was killed by SIGKILL"; empty while it lives.
  std::string ended();

 private:
  pid_t pid_ = -1;
  int control_ = -1;  // the parent's end of the zygote's socket
  std::string ending_;  // how it ended, once seen
};

}  // namespace emu::supervision
