#include "emulator/supervisor/zygote.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace emu::supervision {
namespace {

enum class Ask : uint32_t { Spawn = 1, Reap };

constexpr uint32_t kAnswerMs = 10000;  // a zygote answers within this, beyond any grace it gives

struct Request {
  Ask ask;
  int32_t pid;
  uint32_t graceMs;
  uint32_t length;
  char plugin[PATH_MAX];
};

struct Answer {
  int32_t pid;     // Spawn: the child, or -1; Reap: the child reaped
  int32_t status;  // Reap: its wait status
  int32_t error;   // Spawn: errno when no child was made
};

uint64_t steadyMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

// False on end of stream as well as on error, which is how the zygote's loop learns that the front
// end closed its end.
bool readWhole(int fd, void* data, size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n, size -= size_t(n);
  }
  return true;
}

bool writeWhole(int fd, const void* data, size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n, size -= size_t(n);
  }
  return true;
}

// An answer, with a descriptor passed along when `fd` is one.
bool sendAnswer(int control, const Answer& answer, int fd) {
  iovec data{const_cast<Answer*>(&answer), sizeof answer};
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  // A descriptor number means nothing in another process; SCM_RIGHTS makes the kernel install a
  // duplicate in the receiver. Without a descriptor the control fields stay zero.
  if (fd >= 0) {
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  }
  ssize_t n;
  do {
    n = ::sendmsg(control, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == ssize_t(sizeof answer);
}

bool receiveAnswer(int control, Answer& answer, int& fd) {
  iovec data{&answer, sizeof answer};
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = space;
  message.msg_controllen = sizeof space;
  ssize_t n;
  do {
    n = ::recvmsg(control, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  fd = -1;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  }
  // A short or failed read must not leave a received descriptor open, so it is closed before
  // failure is reported.
  if (n == ssize_t(sizeof answer) || fd < 0) return n == ssize_t(sizeof answer);
  ::close(fd);
  fd = -1;
  return false;
}

// Whether an answer arrives within `ms`: a zygote a plug-in stopped (SIGSTOP, where no
// sandbox keeps it from that) must not hold the front end for ever.
bool answerWithin(int control, uint32_t ms) {
  pollfd ready{control, POLLIN, 0};
  const auto deadline = steadyMs() + ms;
  for (;;) {
    const int64_t left = int64_t(deadline) - int64_t(steadyMs());
    if (left <= 0) return false;
    const int n = poll(&ready, 1, int(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

void sleepOneMillisecond() {
  timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

// Ends what a gone child left running: its process group, and every process that was
// handed to the zygote (it is their subreaper) because its parent went, whatever group or
// session it moved to. Their children come next, until none is left.
void endLeftovers(pid_t child) {
  ::kill(-child, SIGKILL);
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/children", int(getpid()));
  for (int round = 0; round < 1000; ++round) {
    bool found = false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char list[4096];
      const ssize_t n = ::read(fd, list, sizeof list - 1);
      ::close(fd);
      for (ssize_t at = 0; n > 0 && at < n;) {
        long pid = 0;
        while (at < n && list[at] >= '0' && list[at] <= '9') pid = pid * 10 + (list[at++] - '0');
        ++at;
        if (pid > 0) {
          found = true;
          ::kill(pid_t(pid), SIGKILL);
        }
      }
    }
    int status;
    bool reaped = false;
    while (waitpid(-1, &status, WNOHANG) > 0) reaped = true;
    if (!found && !reaped) return;
    if (!reaped) sleepOneMillisecond();
  }
}

// Waits for a child; after `graceMs` it is killed. Whatever it started goes with it.
int waitFor(pid_t child, uint32_t graceMs) {
  int status = 0;
  for (uint32_t waited = 0;; ++waited) {
    const pid_t got = waitpid(child, &status, WNOHANG);
    if (got == child) break;
    if (got < 0 && errno != EINTR) break;
    if (waited >= graceMs) {
      ::kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    sleepOneMillisecond();
  }
  endLeftovers(child);
  return status;
}

[[noreturn]] void serveAsZygote(int control, pid_t parent, Zygote::ChildMain main, void* context) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);  // the front end went before the line above
  prctl(PR_SET_CHILD_SUBREAPER, 1);   // what a child's processes leave behind comes here
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGPIPE}) sigaction(signal, &ignore, nullptr);
  Request request;
  while (readWhole(control, &request, sizeof request)) {
    Answer answer{-1, 0, 0};
    if (request.ask == Ask::Reap) {
      answer.pid = request.pid;
      answer.status = waitFor(request.pid, request.graceMs);
      sendAnswer(control, answer, -1);
      continue;
    }
    request.plugin[request.length < sizeof request.plugin ? request.length : sizeof request.plugin - 1] = '\0';
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      answer.error = errno;
      sendAnswer(control, answer, -1);
      continue;
    }
    const pid_t child = fork();
    if (child == 0) {
      ::close(control);
      ::close(ends[0]);
      main(context, ends[1], request.plugin);
      _exit(0);
    }
    ::close(ends[1]);
    answer.pid = child;
    answer.error = child < 0 ? errno : 0;
    sendAnswer(control, answer, child > 0 ? ends[0] : -1);
    ::close(ends[0]);
  }
  _exit(0);  // the front end has gone, or ended the zygote
}

}  // namespace

Zygote::Zygote(ChildMain main, void* context) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(ends[0]);
    serveAsZygote(ends[1], parent, main, context);
  }
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    return;
  }
  pid_ = pid;
  control_ = ends[0];
}

Zygote::~Zygote() {
  if (!valid()) return;
  ::close(control_);
  int status;
  // The close has to come before this wait: it ends the zygote's read loop, and waiting first
  // would block on a process still waiting for requests.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<Zygote::Child> Zygote::spawn(const std::string& plugin, std::string& error) {
  if (!valid()) {
    error = "the receiver's zygote process has gone";
    return std::nullopt;
  }
  Request request{};
  request.ask = Ask::Spawn;
  if (plugin.size() >= sizeof request.plugin) {
    error = "the plug-in's path is too long";
    return std::nullopt;
  }
  request.length = uint32_t(plugin.size());
  std::memcpy(request.plugin, plugin.data(), plugin.size());
  Answer answer{};
  int fd = -1;
  if (!writeWhole(control_, &request, sizeof request) || !answerWithin(control_, kAnswerMs) ||
      !receiveAnswer(control_, answer, fd)) {
    ::kill(pid_, SIGKILL);  // gone, or stuck: either way no more use
    error = "the receiver's zygote process has gone";
    return std::nullopt;
  }
  if (answer.pid <= 0 || fd < 0) {
    if (fd >= 0) ::close(fd);
    error = std::string("cannot start the receiver's child: ") + std::strerror(answer.error);
    return std::nullopt;
  }
  return Child{answer.pid, fd};
}

std::optional<int> Zygote::reap(pid_t child, uint32_t graceMs) {
  if (!valid()) return std::nullopt;
  Request request{};
  request.ask = Ask::Reap;
  request.pid = child;
  request.graceMs = graceMs;
  Answer answer{};
  int fd = -1;
  if (!writeWhole(control_, &request, sizeof request) || !answerWithin(control_, graceMs + kAnswerMs) ||
      !receiveAnswer(control_, answer, fd)) {
    ::kill(pid_, SIGKILL);
    ::kill(child, SIGKILL);  // no zygote to wait for it: it dies with the zygote anyway
    return std::nullopt;
  }
  return answer.status;
}

std::string Zygote::ended() {
  int status = 0;
  if (!valid()) return ending_.empty() ? "could not be made" : ending_;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return "";
  pid_ = -1;
  ::close(control_);
  control_ = -1;
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    ending_ = std::string("was killed by ") + (name ? std::string("SIG") + name : "signal " + std::to_string(WTERMSIG(status)));
  } else {
    ending_ = "ended with exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 0);
  }
  return ending_;
}

}  // namespace emu::supervision
