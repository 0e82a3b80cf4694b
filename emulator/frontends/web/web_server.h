// The HTTP side of `receiver-emu serve`: the page's files and the automation API over
// the receiver host. kRoutes in web_server.cpp lists the routes (GET /api/version gives
// that list to clients); README.md beside this file has examples.
// Every refusal is a 4xx with {"error": "..."}. Requests are answered only for the host
// names the server is known by (the listen address, localhost, --allow-host names), so
// that a page of another site whose name is made to point here (DNS rebinding) gets 403.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "emulator/frontends/web/connection_server.h"
#include "emulator/frontends/web/event_hub.h"
#include "emulator/frontends/web/frame_store.h"
#include "emulator/frontends/web/page_files.h"
#include "emulator/frontends/web/receiver_host.h"

namespace emu::web {

class WebServer {
 public:
  // `allowedHosts`: host names served besides the listen address and localhost.
  WebServer(ReceiverHost& host, FrameStore& frames, EventHub& events, PageFiles page,
            std::vector<std::string> allowedHosts = {});
  ~WebServer();

  // Binds to the address and port (0: any free one); the port bound, or why not.
  Expected<int> bind(const std::string& address, int port);
  void serve();  // answers requests until stop()
  void stop();   // from any thread

 private:
  void addRoutes();
  bool hostAllowed(const std::string& host) const;
  ConnectionServer& http() { return *server_; }

  ReceiverHost& host_;
  FrameStore& frames_;
  EventHub& events_;
  PageFiles page_;
  std::vector<std::string> allowedHosts_;
  std::string address_;  // listened on
  std::unique_ptr<ConnectionServer> server_;
  std::atomic<int> streams_{0};  // event streams and screen waits now open
};

}  // namespace emu::web
