/*
 * Turns HTTP requests into calls on the receiver host, the frame store and the event hub, and the
 * results into JSON, PNG, text or file replies. A request first passes the pre-routing handler,
 * which checks its host, body framing, size and origin before the body is read; then its route's
 * handler checks the parameters, makes the call and answers, with fail() or refuse() when it
 * cannot. Handlers run on the server's worker threads, so those that wait long are counted
 * together in streams_ through StreamSlot. The constructor registers the routes, bind() must come
 * before serve(), and serve() blocks until another thread calls stop().
 */
#include "emulator/frontends/web/web_server.h"

#include <httplib.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

#include "emulator/core/remote_keys.h"
#include "emulator/frontends/common/json_events.h"
#include "emulator/types/printable.h"

namespace emu::web {
namespace {

using nlohmann::json;
using httplib::Request;
using httplib::Response;

constexpr size_t kMaxBody = 4096;            // a body on any route but /api/replay (none takes one)
constexpr size_t kMaxScript = 256 << 10;     // a script to replay (a won level-2 game is 30 KiB)
constexpr size_t kMaxSoundBytes = 16 << 20;  // a sound file served to the page
constexpr uint32_t kMostTicksPerAdvance = 1'000'000;
// Ticks are 10 ms, so 6000 ticks make 60000 ms; /down holds for this long, and ?hold= may not ask
// for more.
constexpr uint32_t kLongestHoldMs = kLongestHold * 10;
// Event streams and screen waits hold a thread each; a page that is closed or reloaded
// holds its two until their next write finds it gone, at most kLongestFrameWait.
constexpr int kMostStreams = 48;
constexpr int kApiVersion = 2;

struct Route {
  std::string_view method, path, about;
};
// Only what /api/version reports: addRoutes() registers its handlers without reading this table,
// so a route added or changed there has to be edited here as well. NAME stands for a part of the
// path; the patterns that match it are in addRoutes().
constexpr Route kRoutes[] = {
    {"GET", "/", "the page; /NAME its other files"},
    {"GET", "/api/version", "program and interface versions, routes, remote keys"},
    {"GET", "/api/state", "plug-in, identity, tick, clock, channel, sounds started, remote"},
    {"GET", "/api/clock", "tick and pace of the clock"},
    {"GET", "/api/screen.png", "the newest frame; ?after=N waits for a newer one, &change=1 sends the box changed"},
    {"GET", "/api/events", "server-sent events: the receiver's JSON event lines"},
    {"GET", "/api/session.script", "the keys since the last start, as a runner script"},
    {"GET", "/api/sound", "?path=P: a sound file the plug-in has started"},
    {"POST", "/api/key/NAME", "one key (a button name or 0xCODE); ?hold=MS holds it, repeating"},
    {"POST", "/api/key/NAME/down", "presses and holds a key until /up (at most 60 s)"},
    {"POST", "/api/key/NAME/up", "releases the key held"},
    {"POST", "/api/plugin/start", "starts the plug-in; its TAP_Main result"},
    {"POST", "/api/plugin/stop", "ends the plug-in"},
    {"POST", "/api/clock/pause", "pauses the clock; ?speed=S sets the speed it runs at next"},
    {"POST", "/api/clock/run", "runs the clock; ?speed=0.25|0.5|1|2|4|max sets its speed (max: as fast as it goes)"},
    {"POST", "/api/clock/step", "?ticks=N (default 1): while paused, runs N ticks"},
    {"POST", "/api/advance", "?ticks=N: the same as clock/step"},
    {"POST", "/api/replay", "a runner script as the body: replays it from a fresh start, paused"},
};
constexpr auto kLongestFrameWait = std::chrono::seconds(10);
constexpr auto kEventPoll = std::chrono::seconds(5);  // an idle stream sends a comment this often

// Messages often quote text from the request, which may not be valid UTF-8. By default dump()
// throws on that; with `replace` the bad bytes become replacement characters and the reply is
// still sent.
void fail(Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(json{{"error", message}}.dump(-1, ' ', false, json::error_handler_t::replace) + "\n",
                  "application/json");
}

void sendJson(Response& res, const json& body) {
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", "application/json");
}

// A refusal of the host as the status it gets: the request conflicts with the state the
// plug-in or the clock is in, the plug-in file was refused, or the script is bad.
void refuse(Response& res, const Refusal& refusal) {
  // The kinds not named here, kCancelled among them, all become 409.
  const int status = refusal.kind == Refusal::kPluginRefused ? 422 : refusal.kind == Refusal::kBadScript ? 400 : 409;
  fail(res, status, refusal.message);
}

// Takes the whole text or nothing: a sign, a space, a trailing letter or a value past 64 bits
// gives nullopt. The largest 64-bit value has 20 decimal digits, so the length limit cuts off only
// longer runs of leading zeros.
std::optional<uint64_t> parseCount(std::string_view text, int base = 10) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || text.size() > 20 || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// False, with a 400 sent, when the request has a parameter the route does not take.
bool onlyParameters(const Request& req, Response& res, std::initializer_list<std::string_view> known) {
  // params is a multimap, so a repeated name turns up here once for each value. Refusing repeats
  // means that a handler reading a parameter by name has just one value to find.
  for (const auto& [name, value] : req.params) {
    bool ok = false;
    for (std::string_view k : known) ok = ok || name == k;
    if (!ok) {
      fail(res, 400, "unknown parameter '" + name + "'");
      return false;
    }
    if (req.get_param_value_count(name) > 1) {
      fail(res, 400, "parameter '" + name + "' given more than once");
      return false;
    }
  }
  return true;
}

// A word starting with 0x is read as a hex code, any other as a button name in either case for the
// given remote type. "0x" alone is too short for a code and is looked up as a name.
std::optional<uint32_t> keyCode(std::string_view word, int remoteType) {
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    const auto code = parseCount(word.substr(2), 16);
    // Ten characters are 0x and 8 digits: 0xFFFFFFFF passes, while 0x000000001 is refused for its
    // length although its value would fit.
    if (!code || *code > UINT32_MAX || word.size() > 10) return std::nullopt;
    return uint32_t(*code);
  }
  std::string lower(word);
  for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return remoteKeyCode(lower, remoteType);
}

json paceJson(const Pace& pace) {
  return {{"paused", pace.paused}, {"speed", pace.fastest ? json("max") : json(pace.speed)}};
}

json remoteJson(const HostOptions& options) {
  json keys = json::array();
  for (const RemoteButton& button : remoteButtons()) {
    // The same button can have a different code on each remote, so the list follows the type the
    // receiver was set up with.
    const uint32_t code = options.supervision.settings.remoteType == 2 ? button.typeTwo : button.typeOne;
    keys.push_back({{"name", button.name}, {"code", frontends::hexCode(code)}});
  }
  return {{"type", options.supervision.settings.remoteType}, {"keys", std::move(keys)}};
}

// A speed of the clock/run route: one of the few a player picks from, or "max".
std::optional<Pace> paceFor(std::string_view word) {
  // With fastest set, paceJson() reports "max" and leaves out the number; speed 1 only fills the
  // field.
  if (word == "max") return Pace{.paused = false, .speed = 1, .fastest = true};
  // Compared as text, not as numbers: "0.5" is taken, "0.50" and "1.0" are not.
  for (auto [name, speed] : {std::pair{"0.25", 0.25}, {"0.5", 0.5}, {"1", 1.0}, {"2", 2.0}, {"4", 4.0}}) {
    if (word == name) return Pace{.paused = false, .speed = speed, .fastest = false};
  }
  return std::nullopt;
}

// The name in a Host header, lower case, without its port or an IPv6 literal's brackets.
std::string hostName(std::string_view host) {
  // "Localhost:8080" gives "localhost" and "[::1]:8080" gives "::1". An IPv6 literal without
  // brackets would lose its last group, as what follows the last colon is taken for a port; bind()
  // adds the brackets for that reason.
  std::string_view name = host;
  if (name.starts_with('[')) {
    const size_t close = name.find(']');
    name = close == std::string_view::npos ? name.substr(1) : name.substr(1, close - 1);
  } else if (const size_t colon = name.rfind(':'); colon != std::string_view::npos) {
    name = name.substr(0, colon);
  }
  std::string lower(name);
  for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

bool isIpLiteral(const std::string& name) {
  // 16 bytes hold an IPv6 address, the larger of the two results; only the return value is used.
  unsigned char bytes[16];
  return inet_pton(AF_INET, name.c_str(), bytes) == 1 || inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

// The body of /api/state. The plug-in's texts are converted from Latin-1, since JSON carries
// UTF-8. mainResult, identity and crash are null when the host has none, so their keys are present
// in every reply.
json stateJson(const HostState& state, const HostOptions& options) {
  using frontends::hexCode;
  using frontends::latin1ToUtf8;
  json body = {{"running", state.running},
               {"tick", state.tick},
               {"clock", options.virtualClock ? "virtual" : "live"},
               {"pace", paceJson(state.pace)},
               {"frame", state.frame},
               {"plugin", options.plugin.filename().string()},
               {"systemId", options.supervision.settings.systemId}};
  body["mainResult"] = state.mainResult ? json(*state.mainResult) : json(nullptr);
  if (state.identity) {
    body["identity"] = {{"programName", latin1ToUtf8(state.identity->programName)},
                        {"author", latin1ToUtf8(state.identity->authorName)},
                        {"description", latin1ToUtf8(state.identity->description)},
                        {"buildDate", latin1ToUtf8(state.identity->etcInfo)},
                        {"id", hexCode(state.identity->id)}};
  } else {
    body["identity"] = nullptr;
  }
  body["channel"] = {{"svcType", state.svcType}, {"svcNum", state.svcNum}};
  if (state.crash) {
    body["crash"] = {{"cause", causeName(state.crash->cause)},
                     {"tick", state.crash->tick},
                     {"where", state.crash->where},
                     {"text", printable(state.crash->line)}};
  } else {
    body["crash"] = nullptr;
  }
  json sounds = json::array();
  for (const SoundStarted& sound : state.sounds) {
    sounds.push_back({{"tick", sound.tick}, {"file", latin1ToUtf8(sound.file)}, {"path", latin1ToUtf8(sound.path)}});
  }
  body["sounds"] = std::move(sounds);
  body["remote"] = remoteJson(options);
  return body;
}

// Counts the long-lived requests (event streams, waits for a frame) so that they cannot
// take every worker of the server.
class StreamSlot {
 public:
  // Counting and testing are one atomic step, so two requests cannot both take the last slot: the
  // 48th gets 48 and is held, the 49th gets 49 and is not. The caller has to check held() before
  // it waits.
  explicit StreamSlot(std::atomic<int>& count) : count_(count), held_(++count_ <= kMostStreams) {}
  // Runs for a refused slot too, because the constructor counted it as well. A copy would take the
  // count down twice, hence no copying.
  ~StreamSlot() { --count_; }
  StreamSlot(const StreamSlot&) = delete;
  StreamSlot& operator=(const StreamSlot&) = delete;
  bool held() const { return held_; }

 private:
  std::atomic<int>& count_;
  bool held_;
};

}  // namespace

WebServer::WebServer(ReceiverHost& host, FrameStore& frames, EventHub& events, PageFiles page,
                     std::vector<std::string> allowedHosts)
    : host_(host), frames_(frames), events_(events), page_(std::move(page)),
      allowedHosts_(std::move(allowedHosts)), server_(std::make_unique<ConnectionServer>()) {
  // Brought to the form hostAllowed() gives the Host header, so that case and a port in the option
  // make no difference.
  for (std::string& name : allowedHosts_) name = hostName(name);
  // The library has one limit for all routes, so it is set to the largest; the pre-routing handler
  // applies the smaller one to the rest.
  http().set_payload_max_length(kMaxScript);
  http().set_tcp_nodelay(true);
  addRoutes();
}

WebServer::~WebServer() = default;

Expected<int> WebServer::bind(const std::string& address, int port) {
  // Kept for hostAllowed(), so it must be set before requests are served. An address with a colon
  // is IPv6 and gets brackets first; without them hostName() would turn "::1" into ":".
  address_ = hostName(address.find(':') != std::string::npos ? "[" + address + "]" : address);
  // Cleared so that the message below cannot give the reason of some earlier failure; if it is
  // still 0 after a failed bind, no reason is given.
  errno = 0;
  // For port 0 the system picks a free port and its number is returned; a given port is returned
  // as it is, or -1 on failure.
  const int bound = port == 0 ? http().bind_to_any_port(address) : (http().bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    const std::string why = errno == EADDRINUSE ? ": the port is in use (--port 0 takes a free one)"
                            : errno != 0        ? std::string(": ") + std::strerror(errno)
                                                : "";
    return Error{"cannot listen on " + address + ":" + std::to_string(port) + why};
  }
  return bound;
}

// Compares the name alone, without the port. The loopback names are accepted whatever address the
// server listens on, then the names from the options, and numeric addresses when it listens on
// every address.
bool WebServer::hostAllowed(const std::string& header) const {
  const std::string name = hostName(header);
  if (name == address_ || name == "localhost" || name == "127.0.0.1" || name == "::1") return true;
  if (std::find(allowedHosts_.begin(), allowedHosts_.end(), name) != allowedHosts_.end()) return true;
  // Listening on every address: any of them, by number; a name can be made to point anywhere.
  return (address_ == "0.0.0.0" || address_ == "::") && isIpLiteral(name);
}

void WebServer::serve() { http().listen_after_bind(); }

// Called from the thread that waits for signals, while serve() blocks in another. Handlers may be
// waiting in newerThan() or read(), so the frame store and the hub are closed before the server is
// stopped; an event stream ends itself when its batch says closed.
void WebServer::stop() {
  frames_.close();
  events_.close();
  http().stop();
  http().closeAll();
}

void WebServer::addRoutes() {
  // A page of another site may send requests here too; a browser marks them with their
  // origin. Only the page's own may change anything.
  http().set_pre_routing_handler([this](const Request& req, Response& res) {
    ConnectionServer::requestRead();
    const std::string host = req.get_header_value("Host");
    if (!hostAllowed(host)) {
      fail(res, 403, "this server does not answer for host '" + printable(host) +
                         "' (receiver-emu serve --allow-host NAME adds a name)");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The body is read after this: one of unknown length would be read whole first.
    if (req.has_header("Transfer-Encoding")) {
      // The body is left unread, and on a connection kept open its bytes would be taken for the
      // next request. The refusal for size below closes the connection for the same reason.
      res.set_header("Connection", "close");
      fail(res, 411, "a body needs a Content-Length");
      return httplib::Server::HandlerResponse::Handled;
    }
    const size_t most = req.path == "/api/replay" ? kMaxScript : kMaxBody;
    // A missing Content-Length counts as 0 and passes. A body of 5000 bytes is refused for a key
    // but accepted for /api/replay.
    if (req.get_header_value<uint64_t>("Content-Length") > most) {
      res.set_header("Connection", "close");
      fail(res, 413, "request body larger than " + std::to_string(most) + " bytes");
      return httplib::Server::HandlerResponse::Handled;
    }
    // GET and HEAD routes only read, so they are exempt. A request without an Origin, as
    // command-line tools send, passes; one that has it must match the Host header exactly, port
    // included.
    if (req.method != "GET" && req.method != "HEAD" && req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (origin != "http://" + req.get_header_value("Host")) {
        fail(res, 403, "requests from " + origin + " are refused");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http().set_error_handler([](const Request& req, Response& res) {
    // The library calls this for the handlers' own error replies as well; those already have a
    // message from fail(), which must not be replaced.
    if (!res.body.empty()) return;
    if (res.status == 404) {
      fail(res, 404, "no route " + req.method + " " + req.path);
    } else if (res.status == 400 && req.method == "POST" && !req.has_header("Content-Length")) {
      fail(res, 400, "a POST needs a Content-Length, even of 0 (curl -d '')");
    } else if (res.status == 413) {
      fail(res, 413, "request body larger than " + std::to_string(kMaxBody) + " bytes");
    } else {
      fail(res, res.status, "bad request");
    }
  });
  http().set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
    fail(res, 500, "internal error");
  });

  auto pageFile = [this](const Request& req, Response& res) {
    const std::string name = req.path == "/" ? "index.html" : req.path.substr(1);
    // The name is only looked up in the list of page files given to the constructor; it is not
    // joined to a folder, so a name missing from the list is a 404.
    const PageFiles::File* file = page_.find(name);
    if (!file) return fail(res, 404, "no route GET " + req.path);
    if (!onlyParameters(req, res, {})) return;
    Expected<std::string> bytes = readSmallFile(file->host, kMaxSoundBytes);
    if (!bytes) return fail(res, 404, name + " is " + bytes.error());
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(*bytes), file->type);
  };
  http().Get("/", pageFile);
  // One path segment without a slash, so paths under /api/ do not match here.
  http().Get(R"(/[A-Za-z0-9_.\-]+)", pageFile);

  http().Get("/api/state", [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {})) return;
    sendJson(res, stateJson(host_.state(), host_.options()));
  });

  http().Get("/api/screen.png", [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {"after", "change"})) return;
    std::shared_ptr<const PublishedFrame> frame;
    uint64_t after = 0;
    if (req.has_param("after")) {
      const auto number = parseCount(req.get_param_value("after"));
      if (!number) return fail(res, 400, "after wants a frame number");
      after = *number;
      // Held only inside this block: the slot is given back as soon as the wait ends, before any
      // encoding or sending.
      StreamSlot slot(streams_);
      if (!slot.held()) return fail(res, 429, "too many requests waiting");
      frame = frames_.newerThan(after, kLongestFrameWait);
    } else {
      frame = frames_.latest();
    }
    if (!frame) return fail(res, 503, "no frame to show");
    const bool change = req.has_param("change");
    if (change && req.get_param_value("change") != "1") return fail(res, 400, "change wants 1");
    res.set_header("Cache-Control", "no-store");
    // Set before the 204 below, so that a reader learns the newer number even when the picture has
    // not changed and can wait for the one after it.
    res.set_header("X-Frame", std::to_string(frame->number()));
    res.set_header("X-Tick", std::to_string(frame->tick()));
    // With change=1 a reader that shows frame `after` gets only the box in which the newest
    // differs from it, while that frame is still kept; the next frame's box is encoded once
    // for every reader.
    Box box{0, 0, frame->pixels().width, frame->pixels().height};
    // Points into the frame, or into boxPng below; `frame` and boxPng both live to the end of the
    // handler, so the pointer stays good until set_content() copies the bytes.
    const std::string* png = &frame->png();
    std::string boxPng;
    std::shared_ptr<const PublishedFrame> shown;
    // With after=7: if the newest is 8, its own stored box is sent; if it is 10 and 7 is still
    // kept, the box between 7 and 10 is worked out here; if 7 is gone, neither branch runs and the
    // whole frame goes out with a box covering all of it.
    if (change && frame->number() == after + 1) {
      box = frame->change();
      png = &frame->changePng();
    } else if (change && frame->number() > after && (shown = frames_.find(after))) {
      box = changedBox(shown->pixels(), frame->pixels());
      boxPng = encodeBox(frame->pixels(), box);
      png = &boxPng;
    }
    // The number is tested too, because when the newest frame is still `after` neither branch
    // above has run and the box is the full picture.
    if (change && (box.empty() || frame->number() == after)) {  // nothing new to draw
      res.status = 204;
      return;
    }
    if (png->empty()) return fail(res, 503, "the frame could not be encoded");
    if (change) {
      res.set_header("X-Box", std::to_string(box.x) + "," + std::to_string(box.y) + "," +
                                  std::to_string(box.width) + "," + std::to_string(box.height));
    }
    res.set_content(*png, "image/png");
  });

  http().Get("/api/events", [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {})) return;
    // The provider outlives this handler, and std::function needs it copyable, so slot, position
    // and greeting flag are shared pointers. The slot is freed when the library drops the provider
    // at the end of the stream.
    auto slot = std::make_shared<StreamSlot>(streams_);
    if (!slot->held()) return fail(res, 429, "too many event streams");
    res.set_header("Cache-Control", "no-store");
    // Starts at the oldest line the hub keeps, so a new reader first gets the recent past.
    auto next = std::make_shared<uint64_t>(events_.oldest());
    auto greeted = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        "text/event-stream", [this, slot, next, greeted](size_t, httplib::DataSink& sink) {
          // The first read does not wait, so the "live" event goes out at once even when there are
          // no lines; later reads wait up to kEventPoll.
          EventHub::Batch batch = events_.read(*next, *greeted ? kEventPoll : std::chrono::milliseconds(0));
          if (batch.closed) {
            sink.done();
            return false;
          }
          std::string text;
          // A line starting with a colon is a comment in server-sent events: visible in the raw
          // stream, ignored by a browser's event reader.
          if (batch.skipped) text += ": " + std::to_string(batch.skipped) + " lines skipped\n\n";
          for (const std::string& line : batch.lines) text += "data: " + line + "\n\n";
          // The kept lines come first; this marks where the lines of now begin.
          if (!*greeted) text += "event: live\ndata: {}\n\n";
          if (text.empty()) text = ":\n\n";  // keeps the connection checked
          *greeted = true;
          *next = batch.next;
          // Returning true makes the library call again for the next batch; a failed write returns
          // false and ends the stream, which is how a closed page is noticed.
          return sink.write(text.data(), text.size());
        });
  });

  http().Get("/api/session.script", [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {})) return;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Disposition", "attachment; filename=\"session.script\"");
    res.set_content(host_.sessionScript(), "text/plain; charset=utf-8");
  });

  http().Get("/api/sound", [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {"path"})) return;
    if (!req.has_param("path")) return fail(res, 400, "sound wants path=");
    const std::string path = req.get_param_value("path");
    if (path.size() > 1024) return fail(res, 400, "path longer than 1024 bytes");
    // The path from the request is only a key: the file to read is the one the host returns for a
    // sound the plug-in has started.
    const auto file = host_.soundFile(path);
    if (!file) return fail(res, 404, "the plug-in has started no sound '" + path + "'");
    Expected<std::string> bytes = readSmallFile(*file, kMaxSoundBytes);
    if (!bytes) return fail(res, 404, "sound '" + path + "' is " + bytes.error());
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(*bytes), "audio/wav");
  });

  http().Post(R"(/api/key/([^/]{1,32})(/down|/up)?)", [this](const Request& req, Response& res) {
    const std::string word = req.matches[1];
    const std::string how = req.matches[2];
    // Only the plain form takes hold=; with /down or /up it is an unknown parameter and gets a
    // 400.
    if (!onlyParameters(req, res, how.empty() ? std::initializer_list<std::string_view>{"hold"}
                                              : std::initializer_list<std::string_view>{})) {
      return;
    }
    const auto code = keyCode(word, host_.options().supervision.settings.remoteType);
    if (!code) return fail(res, 400, "unknown key '" + word + "' (a button name or 0x and up to 8 hex digits)");
    // The name must be a valid key, but release() is given no code: it lets go of whichever key is
    // held, or does nothing if there is none.
    if (how == "/up") {
      host_.release();
      res.status = 204;
      return;
    }
    uint64_t holdMs = how == "/down" ? kLongestHoldMs : 0;
    if (req.has_param("hold")) {
      const auto ms = parseCount(req.get_param_value("hold"));
      if (!ms || *ms > kLongestHoldMs) {
        return fail(res, 400, "hold wants milliseconds from 0 to " + std::to_string(kLongestHoldMs));
      }
      holdMs = *ms;
    }
    // Milliseconds become ticks, rounded down: 255 gives 25, and anything under 10 gives 0, a
    // single press. The longest hold gives 6000, so the cast loses nothing.
    if (auto refusal = host_.key(*code, uint32_t(holdMs / 10))) return refuse(res, *refusal);
    // The number can be passed as after= to /api/screen.png to wait for a frame newer than this
    // one.
    if (auto frame = frames_.latest()) res.set_header("X-Frame", std::to_string(frame->number()));
    res.status = 204;
  });

  http().Post("/api/plugin/start", [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {})) return;
    int32_t result = 0;
    if (auto refusal = host_.start(&result)) return refuse(res, *refusal);
    sendJson(res, {{"mainResult", result}});
  });

  http().Post("/api/plugin/stop", [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {})) return;
    if (auto refusal = host_.stop()) return refuse(res, *refusal);
    res.status = 204;
  });

  // Advances while the clock is paused, in slices: other requests are answered between
  // them, and one whose client has gone stops at the next.
  auto advance = [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {"ticks"})) return;
    const bool step = req.path == "/api/clock/step";
    // A step without ticks= runs one tick; /api/advance has no default, so leaving it out gets the
    // 400 below.
    const auto ticks = req.has_param("ticks") ? parseCount(req.get_param_value("ticks"))
                                              : (step ? std::optional<uint64_t>(1) : std::nullopt);
    // The limit also makes the cast to 32 bits lossless. A million ticks of 10 ms are 10,000
    // seconds of receiver time.
    if (!ticks || *ticks == 0 || *ticks > kMostTicksPerAdvance) {
      return fail(res, 400, "ticks wants a number from 1 to " + std::to_string(kMostTicksPerAdvance));
    }
    if (auto refusal = host_.advance(uint32_t(*ticks), &ConnectionServer::clientGone)) return refuse(res, *refusal);
    sendJson(res, {{"tick", host_.state().tick}});
  };
  http().Post("/api/advance", advance);
  http().Post("/api/clock/step", advance);

  http().Get("/api/clock", [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {})) return;
    // One snapshot, so that tick, pace and running in the reply belong together.
    const HostState state = host_.state();
    json body = paceJson(state.pace);
    body["tick"] = state.tick;
    body["running"] = state.running;
    sendJson(res, body);
  });

  // Pauses or runs the clock; speed= sets the speed it runs at (paused: once it runs).
  auto setPace = [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {"speed"})) return;
    // Starts from the current pace, so that without speed= only `paused` changes: paused at speed
    // 2, the clock runs at 2 again.
    Pace pace = host_.pace();
    if (req.has_param("speed")) {
      const auto wanted = paceFor(req.get_param_value("speed"));
      if (!wanted) return fail(res, 400, "speed wants 0.25, 0.5, 1, 2, 4 or max");
      pace = *wanted;
    }
    // Must come after the speed is taken, because paceFor() returns a pace that is not paused.
    pace.paused = req.path == "/api/clock/pause";
    host_.setPace(pace);
    sendJson(res, paceJson(pace));
  };
  http().Post("/api/clock/pause", setPace);
  http().Post("/api/clock/run", setPace);

  http().Post("/api/replay", [this](const Request& req, Response& res) {
    // Not onlyParameters(): a body sent as a form (curl --data-binary) becomes parameters.
    if (req.target.find('?') != std::string::npos) return fail(res, 400, "replay takes no parameter");
    if (auto refusal = host_.replay(req.body, &ConnectionServer::clientGone)) return refuse(res, *refusal);
    sendJson(res, {{"tick", host_.state().tick}});
  });

  http().Get("/api/version", [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {})) return;
    json routes = json::array();
    for (const Route& route : kRoutes) {
      routes.push_back({{"method", route.method}, {"path", route.path}, {"about", route.about}});
    }
    sendJson(res, {{"program", "receiver-emu"},
                   {"version", PLIMBO_VERSION},
                   {"api", kApiVersion},
                   {"routes", std::move(routes)},
                   {"remote", remoteJson(host_.options())}});
  });
}

}  // namespace emu::web
