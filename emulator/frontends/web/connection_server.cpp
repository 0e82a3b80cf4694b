#include "emulator/frontends/web/connection_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

namespace emu::web {

using Steady = std::chrono::steady_clock;

struct ConnectionServer::Connection {
  ConnectionServer* server;
  int fd;
  std::string address;        // the client's
  bool waiting = true;        // idle between requests, or its request still being read
  Steady::time_point since;   // when it began waiting
};

namespace {

thread_local ConnectionServer::Connection* current = nullptr;

// Waits until `fd` is ready for `events` or the deadline passes; false then, or on an error.
bool await(int fd, short events, Steady::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, int(std::min<long long>(left, 1000 * 60)));
    if (ready > 0) return (p.revents & (events | POLLHUP)) != 0 && !(p.revents & (POLLERR | POLLNVAL));
    if (ready < 0 && errno != EINTR) return false;
  }
}

std::pair<std::string, int> endpoint(int fd, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (got != 0) return {"", 0};
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return {text, ntohs(v4->sin_port)};
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
  ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  return {text, ntohs(v6->sin6_port)};
}

// A connection's socket as httplib reads and writes it, against the request's deadline
// and the write timeout rather than a timeout for each read.
class SocketStream final : public httplib::Stream {
 public:
  SocketStream(int fd, std::chrono::milliseconds writeTime) : fd_(fd), writeTime_(writeTime) {}
  void startRequest(Steady::time_point deadline) { deadline_ = deadline; }
  bool expired() const { return Steady::now() >= deadline_; }

  bool is_readable() const override { return await(fd_, POLLIN, deadline_); }
  bool is_writable() const override {
    return await(fd_, POLLOUT, Steady::now() + writeTime_) && !ConnectionServer::clientGone();
  }
  ssize_t read(char* data, size_t size) override {
    for (;;) {
      const ssize_t got = ::recv(fd_, data, size, MSG_DONTWAIT);
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !await(fd_, POLLIN, deadline_)) return -1;
    }
  }
  ssize_t write(const char* data, size_t size) override {
    const auto deadline = Steady::now() + writeTime_;
    for (;;) {
      const ssize_t sent = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent >= 0) return sent;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !await(fd_, POLLOUT, deadline)) return -1;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { std::tie(ip, port) = endpoint(fd_, true); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { std::tie(ip, port) = endpoint(fd_, false); }
  socket_t socket() const override { return fd_; }

 private:
  int fd_;
  std::chrono::milliseconds writeTime_;
  Steady::time_point deadline_ = Steady::now();
};

// httplib's task queue: a thread for each connection, joined when the server stops.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    std::erase_if(workers_, [](Worker& worker) {
      if (!*worker.done) return false;
      worker.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([task = std::move(task), done] {
                          task();
                          *done = true;
                        }),
                        done});
  }
  void shutdown() override {
    std::vector<Worker> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (Worker& worker : workers) worker.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

// Closes a connection whose client may still be sending (a body that was refused): a
// socket closed with bytes unread resets the connection, and the client may lose the
// answer before it has read it. So the sending side is closed first and what still comes
// is read and dropped for a moment.
void lingerAndClose(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto deadline = Steady::now() + std::chrono::milliseconds(500);
  char sink[16384];
  for (size_t dropped = 0; dropped < (4u << 20) && await(fd, POLLIN, deadline);) {
    const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (got > 0) dropped += size_t(got);
  }
  ::close(fd);
}

}  // namespace

ConnectionServer::ConnectionServer(ConnectionLimits limits) : limits_(limits) {
  new_task_queue = [] { return new ThreadPerConnection; };
  // Without SO_REUSEPORT: a second server on a port in use fails to bind instead of
  // sharing the port's requests with the first.
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

ConnectionServer::~ConnectionServer() = default;

void ConnectionServer::closeAll() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  for (Connection* connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
}

void ConnectionServer::requestRead() {
  if (current) current->server->setWaiting(*current, false);
}

bool ConnectionServer::clientGone() {
  if (!current) return false;
  pollfd p{current->fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
  char byte;
  return ::recv(current->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void ConnectionServer::enter(Connection& connection) {
  std::lock_guard lock(mutex_);
  if (closing_) ::shutdown(connection.fd, SHUT_RDWR);
  makeRoom(connection.address);
  connections_.push_back(&connection);
}

void ConnectionServer::leave(Connection& connection) {
  std::lock_guard lock(mutex_);
  connections_.remove(&connection);
}

void ConnectionServer::setWaiting(Connection& connection, bool waiting) {
  std::lock_guard lock(mutex_);
  connection.waiting = waiting;
  connection.since = Steady::now();
}

bool ConnectionServer::isWaiting(Connection& connection) {
  std::lock_guard lock(mutex_);
  return connection.waiting;
}

void ConnectionServer::makeRoom(const std::string& address) {
  size_t ofClient = 0, inAll = 0;
  Connection* oldestOfClient = nullptr;
  Connection* oldest = nullptr;
  for (Connection* c : connections_) {
    if (!c->waiting) continue;
    ++inAll;
    if (!oldest || c->since < oldest->since) oldest = c;
    if (c->address != address) continue;
    ++ofClient;
    if (!oldestOfClient || c->since < oldestOfClient->since) oldestOfClient = c;
  }
  Connection* closed = ofClient >= limits_.waitingPerClient ? oldestOfClient
                       : inAll >= limits_.waitingInAll      ? oldest
                                                            : nullptr;
  if (!closed) return;
  ::shutdown(closed->fd, SHUT_RDWR);
  closed->waiting = false;  // on its way out: not counted again
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  Connection connection{this, sock, endpoint(sock, true).first, true, Steady::now()};
  enter(connection);
  current = &connection;
  SocketStream stream(sock, limits_.writeTime);
  bool served = false;
  for (size_t left = limits_.requestsPerConnection; left > 0 && is_running(); --left) {
    if (!await(sock, POLLIN, Steady::now() + limits_.idleTime)) break;
    setWaiting(connection, true);
    stream.startRequest(Steady::now() + limits_.requestTime);
    bool closed = false;
    served = process_request(stream, left == 1, closed, nullptr);
    // A request that did not arrive in time (httplib may have answered 400) ends the
    // connection: its client is too slow to be served more.
    if (!served || closed || (isWaiting(connection) && stream.expired())) break;
    setWaiting(connection, true);
  }
  current = nullptr;
  leave(connection);
  lingerAndClose(sock);
  return served;
}

}  // namespace emu::web
