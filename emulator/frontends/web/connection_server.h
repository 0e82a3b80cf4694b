// cpp-httplib's server with connections that a slow or idle client cannot hold for
// long: each is served on a thread of its own (an event stream or a wait for a frame
// holds only its own), the head and body of a request must arrive within a deadline, an
// idle connection is closed after a while, and one client address keeps at most a few
// connections waiting to be read: a new one closes its oldest waiting one. A handler
// can ask whether its client is still there (a long advance stops when it has gone).
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace emu::web {

struct ConnectionLimits {
  std::chrono::milliseconds requestTime{10'000};  // from a request's first byte to its end
  std::chrono::milliseconds idleTime{5'000};      // between requests on one connection
  std::chrono::milliseconds writeTime{5'000};     // for a write the client does not read
  size_t waitingPerClient = 24;                   // connections of one address idle or being read
  size_t waitingInAll = 512;
  size_t requestsPerConnection = 1000;
};

class ConnectionServer final : public httplib::Server {
 public:
  struct Connection;  // one client's, while a thread serves it
  explicit ConnectionServer(ConnectionLimits limits = {});
  ~ConnectionServer() override;

  // Closes every connection and refuses new ones; stop() ends the listening.
  void closeAll();

  // On a handler's thread: the head of its request has been read (the deadline is off
  // while the handler works), and whether its client has closed the connection.
  static void requestRead();
  static bool clientGone();

 private:
  bool process_and_close_socket(socket_t sock) override;
  void enter(Connection& connection);
  void leave(Connection& connection);
  void setWaiting(Connection& connection, bool waiting);
  bool isWaiting(Connection& connection);
  void makeRoom(const std::string& address);  // with mutex_ held

  const ConnectionLimits limits_;
  std::mutex mutex_;
  std::list<Connection*> connections_;  // oldest first
  bool closing_ = false;
};

}  // namespace emu::web
