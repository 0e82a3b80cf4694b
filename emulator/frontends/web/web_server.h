// The HTTP side of `receiver-emu serve`: the page's files and the automation API over
// the receiver host. Routes (README.md beside this file has examples):
//
//   GET  /, /NAME                 the page's files
//   GET  /api/state               JSON: plug-in, identity, tick, channel, sounds started
//   GET  /api/screen.png          the newest frame; ?after=N waits for a newer one
//   GET  /api/events              server-sent events, the headless runner's JSON lines
//   GET  /api/session.script      the keys since the last start, as a runner script
//   GET  /api/sound?path=P        a sound file the plug-in has started
//   POST /api/key/NAME|0xCODE     one key; 204 once delivered
//   POST /api/plugin/start|stop
//   POST /api/advance?ticks=N     virtual clock only; returns once the ticks have run
//
// Every refusal is a 4xx with {"error": "..."}.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "emulator/frontends/web/event_hub.h"
#include "emulator/frontends/web/frame_store.h"
#include "emulator/frontends/web/page_files.h"
#include "emulator/frontends/web/receiver_host.h"

namespace httplib {
class Server;
}

namespace emu::web {

class WebServer {
 public:
  WebServer(ReceiverHost& host, FrameStore& frames, EventHub& events, PageFiles page);
  ~WebServer();

  // Binds to the address and port (0: any free one); the port bound, or why not.
  Expected<int> bind(const std::string& address, int port);
  void serve();  // answers requests until stop()
  void stop();   // from any thread

 private:
  void addRoutes();
  httplib::Server& http() { return *server_; }

  ReceiverHost& host_;
  FrameStore& frames_;
  EventHub& events_;
  PageFiles page_;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<int> streams_{0};  // event streams and screen waits now open
};

}  // namespace emu::web
