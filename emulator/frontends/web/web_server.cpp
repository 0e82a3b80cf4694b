#include "emulator/frontends/web/web_server.h"

#include <httplib.h>

#include <charconv>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

#include "emulator/frontends/common/json_events.h"
#include "emulator/types/printable.h"
#include "emulator/core/remote_keys.h"

namespace emu::web {
namespace {

using nlohmann::json;
using httplib::Request;
using httplib::Response;

constexpr size_t kMaxBody = 4096;            // no route takes a body
constexpr size_t kMaxSoundBytes = 16 << 20;  // a sound file served to the page
constexpr uint32_t kMostTicksPerAdvance = 1'000'000;
// Event streams and screen waits hold a worker each; a page that is closed or reloaded
// holds its two until their next write finds it gone, at most kLongestFrameWait.
constexpr int kWorkers = 64;
constexpr int kMostStreams = 48;
constexpr auto kLongestFrameWait = std::chrono::seconds(10);
constexpr auto kEventPoll = std::chrono::seconds(5);  // an idle stream sends a comment this often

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
// plug-in is in, or the plug-in file was refused.
void refuse(Response& res, const Refusal& refusal) {
  fail(res, refusal.kind == Refusal::kPluginRefused ? 422 : 409, refusal.message);
}

std::optional<uint64_t> parseCount(std::string_view text, int base = 10) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || text.size() > 20 || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// False, with a 400 sent, when the request has a parameter the route does not take.
bool onlyParameters(const Request& req, Response& res, std::initializer_list<std::string_view> known) {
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

std::optional<uint32_t> keyCode(std::string_view word, int remoteType) {
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    const auto code = parseCount(word.substr(2), 16);
    if (!code || *code > UINT32_MAX || word.size() > 10) return std::nullopt;
    return uint32_t(*code);
  }
  std::string lower(word);
  for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return remoteKeyCode(lower, remoteType);
}

json stateJson(const HostState& state, const HostOptions& options) {
  using frontends::hexCode;
  using frontends::latin1ToUtf8;
  json body = {{"running", state.running},
               {"tick", state.tick},
               {"clock", options.virtualClock ? "virtual" : "live"},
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
    body["crash"].update(json(frontends::crashDetails(*state.crash)));
  } else {
    body["crash"] = nullptr;
  }
  json sounds = json::array();
  for (const SoundStarted& sound : state.sounds) {
    sounds.push_back({{"tick", sound.tick}, {"file", latin1ToUtf8(sound.file)}, {"path", latin1ToUtf8(sound.path)}});
  }
  body["sounds"] = std::move(sounds);
  json keys = json::array();
  for (const RemoteButton& button : remoteButtons()) {
    const uint32_t code = options.supervision.settings.remoteType == 2 ? button.typeTwo : button.typeOne;
    keys.push_back({{"name", button.name}, {"code", hexCode(code)}});
  }
  body["remote"] = {{"type", options.supervision.settings.remoteType}, {"keys", std::move(keys)}};
  return body;
}

// Counts the long-lived requests (event streams, waits for a frame) so that they cannot
// take every worker of the server.
class StreamSlot {
 public:
  explicit StreamSlot(std::atomic<int>& count) : count_(count), held_(++count_ <= kMostStreams) {}
  ~StreamSlot() { --count_; }
  StreamSlot(const StreamSlot&) = delete;
  StreamSlot& operator=(const StreamSlot&) = delete;
  bool held() const { return held_; }

 private:
  std::atomic<int>& count_;
  bool held_;
};

}  // namespace

WebServer::WebServer(ReceiverHost& host, FrameStore& frames, EventHub& events, PageFiles page)
    : host_(host), frames_(frames), events_(events), page_(std::move(page)),
      server_(std::make_unique<httplib::Server>()) {
  http().new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  http().set_payload_max_length(kMaxBody);
  http().set_tcp_nodelay(true);
  addRoutes();
}

WebServer::~WebServer() = default;

Expected<int> WebServer::bind(const std::string& address, int port) {
  const int bound = port == 0 ? http().bind_to_any_port(address) : (http().bind_to_port(address, port) ? port : -1);
  if (bound <= 0) return Error{"cannot listen on " + address + ":" + std::to_string(port)};
  return bound;
}

void WebServer::serve() { http().listen_after_bind(); }

void WebServer::stop() {
  frames_.close();
  events_.close();
  http().stop();
}

void WebServer::addRoutes() {
  // A page of another site may send requests here too; a browser marks them with their
  // origin. Only the page's own may change anything.
  http().set_pre_routing_handler([](const Request& req, Response& res) {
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
    const PageFiles::File* file = page_.find(name);
    if (!file) return fail(res, 404, "no route GET " + req.path);
    if (!onlyParameters(req, res, {})) return;
    Expected<std::string> bytes = readSmallFile(file->host, kMaxSoundBytes);
    if (!bytes) return fail(res, 404, name + " is " + bytes.error());
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(*bytes), file->type);
  };
  http().Get("/", pageFile);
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
    res.set_header("X-Frame", std::to_string(frame->number()));
    res.set_header("X-Tick", std::to_string(frame->tick()));
    // With change=1 a reader that shows frame `after` gets only the box in which the newest
    // differs from it, while that frame is still kept; the next frame's box is encoded once
    // for every reader.
    Box box{0, 0, frame->pixels().width, frame->pixels().height};
    const std::string* png = &frame->png();
    std::string boxPng;
    std::shared_ptr<const PublishedFrame> shown;
    if (change && frame->number() == after + 1) {
      box = frame->change();
      png = &frame->changePng();
    } else if (change && frame->number() > after && (shown = frames_.find(after))) {
      box = changedBox(shown->pixels(), frame->pixels());
      boxPng = encodeBox(frame->pixels(), box);
      png = &boxPng;
    }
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
    auto slot = std::make_shared<StreamSlot>(streams_);
    if (!slot->held()) return fail(res, 429, "too many event streams");
    res.set_header("Cache-Control", "no-store");
    auto next = std::make_shared<uint64_t>(events_.oldest());
    auto greeted = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        "text/event-stream", [this, slot, next, greeted](size_t, httplib::DataSink& sink) {
          EventHub::Batch batch = events_.read(*next, *greeted ? kEventPoll : std::chrono::milliseconds(0));
          if (batch.closed) {
            sink.done();
            return false;
          }
          std::string text;
          if (batch.skipped) text += ": " + std::to_string(batch.skipped) + " lines skipped\n\n";
          for (const std::string& line : batch.lines) text += "data: " + line + "\n\n";
          // The kept lines come first; this marks where the lines of now begin.
          if (!*greeted) text += "event: live\ndata: {}\n\n";
          if (text.empty()) text = ":\n\n";  // keeps the connection checked
          *greeted = true;
          *next = batch.next;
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
    const auto file = host_.soundFile(path);
    if (!file) return fail(res, 404, "the plug-in has started no sound '" + path + "'");
    Expected<std::string> bytes = readSmallFile(*file, kMaxSoundBytes);
    if (!bytes) return fail(res, 404, "sound '" + path + "' is " + bytes.error());
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(*bytes), "audio/wav");
  });

  http().Post(R"(/api/key/([^/]{1,32}))", [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {})) return;
    const std::string word = req.matches[1];
    const auto code = keyCode(word, host_.options().supervision.settings.remoteType);
    if (!code) return fail(res, 400, "unknown key '" + word + "' (a button name or 0x and up to 8 hex digits)");
    if (auto refusal = host_.key(*code)) return refuse(res, *refusal);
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

  // A recording of the frames the page is shown, as an animated WebP timed by the ticks.
  http().Post("/api/video/start", [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {})) return;
    host_.startVideo();
    res.status = 204;
  });

  http().Post("/api/video/stop", [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {})) return;
    Expected<std::string> video = host_.stopVideo();
    if (!video) return fail(res, 409, video.error());
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Disposition", "attachment; filename=\"session.webp\"");
    res.set_content(std::move(*video), "image/webp");
  });

  http().Post("/api/advance", [this](const Request& req, Response& res) {
    if (!onlyParameters(req, res, {"ticks"})) return;
    const auto ticks = parseCount(req.has_param("ticks") ? req.get_param_value("ticks") : "");
    if (!ticks || *ticks == 0 || *ticks > kMostTicksPerAdvance) {
      return fail(res, 400, "ticks wants a number from 1 to " + std::to_string(kMostTicksPerAdvance));
    }
    if (auto refusal = host_.advance(uint32_t(*ticks))) return refuse(res, *refusal);
    sendJson(res, {{"tick", host_.state().tick}});
  });
}

}  // namespace emu::web
