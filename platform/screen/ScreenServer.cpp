/*
 * Runs an HTTP server on its own thread: it hands out a few client files and named resources,
 * streams state as server-sent events, and passes posted JSON events to a callback. Start
 * registers the routes and binds before it spawns the listening thread; Stop closes the channel
 * before it stops the server and joins. Handlers run on the library's worker threads and share
 * guard_, channel_ and the callbacks, so whatever they touch must bear concurrent use.
 */
#include "platform/screen/ScreenServer.h"

#include <httplib.h>

#include <fstream>
#include <sstream>

#include "platform/log/log.h"

namespace platform::screen {
namespace {

// Applies to the body of every request, not just /event; the library itself refuses more than
// 65536 bytes.
constexpr size_t kMaxEventBytes = size_t{64} * 1024;
// One slice of the wait in /event, not its limit: between slices the handler looks whether the
// channel has closed.
constexpr auto kEventPatience = std::chrono::milliseconds(100);
constexpr auto kStreamHeartbeat = std::chrono::seconds(15);
constexpr const char* kTokenPlaceholder = "{{TOKEN}}";

// Scripts fall under default-src, so the page can load its own script files but run no inline
// ones.
constexpr const char* kPageSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; frame-ancestors 'none'";
// Package pages are shown inside the client's frames and never run scripts.
constexpr const char* kResourceSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'none'; frame-ancestors 'self'";

struct ClientFile {
  const char* path;
  const char* file;
  const char* type;
};
// ReadFile is called only with these fixed names, so no text from a request becomes part of a path
// on disk.
constexpr ClientFile kClientFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/screen.js", "screen.js", "text/javascript; charset=utf-8"},
    {"/screen.css", "screen.css", "text/css; charset=utf-8"},
};

// Nothing when the file cannot be opened; an empty file gives an empty string, which is still
// served.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string ContentTypeOf(const std::string& name) {
  auto endsWith = [&](const char* suffix) {
    std::string s(suffix);
    // The size test comes first because the subtraction would wrap for a name shorter than the
    // suffix.
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  if (endsWith(".png")) return "image/png";
  if (endsWith(".jpg") || endsWith(".jpeg")) return "image/jpeg";
  if (endsWith(".gif")) return "image/gif";
  if (endsWith(".html")) return "text/html; charset=utf-8";
  return "application/octet-stream";
}

// Keeps a missing header apart from an empty one; get_header_value alone gives "" for both.
std::optional<std::string> HeaderOf(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  return request.get_header_value(name);
}

void Refuse(httplib::Response& response, int status, const char* text) {
  response.status = status;
  response.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

// The blank line ends the event, and a line break inside state.json would cut the data field
// short, so the JSON must be on one line. Version 7 starts with "id: 7".
std::string StateMessage(const StateChannel::State& state) {
  return "id: " + std::to_string(state.version) + "\nevent: state\ndata: " + state.json + "\n\n";
}

}  // namespace

// guard_ is built from the member address_, as the parameter has been moved from by then; address_
// must therefore be declared before guard_ in the class.
ScreenServer::ScreenServer(ScreenAddress address, std::string clientFolder, ResourceReader resources,
                           EventHandler onEvent)
    : address_(std::move(address)),
      clientFolder_(std::move(clientFolder)),
      resources_(std::move(resources)),
      onEvent_(std::move(onEvent)),
      guard_(address_),
      server_(std::make_unique<httplib::Server>()) {}

ScreenServer::~ScreenServer() { Stop(); }

bool ScreenServer::Start() {
  Route();
  // Binding here, not on the thread, lets a port already in use be reported to the caller; no
  // thread exists then, and Stop has nothing to do.
  if (!server_->bind_to_port(address_.host, address_.port)) {
    Log(Level::Error, "screen: cannot listen on %s", address_.HostHeader().c_str());
    return false;
  }
  // Shared with the thread, which sets the promise when listening ends, usually long after Start
  // has returned.
  auto listening = std::make_shared<std::promise<void>>();
  std::future<void> ended = listening->get_future();
  thread_ = std::thread([this, listening] {
    server_->listen_after_bind();
    listening->set_value();
  });
  // The library ignores a stop that comes before its loop has begun, and would then
  // accept forever: Start returns only once the loop runs (or has already ended).
  while (!server_->is_running() && ended.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
  }
  Log(Level::Info, "screen: http://%s/", address_.HostHeader().c_str());
  return true;
}

void ScreenServer::Stop() {
  if (!thread_.joinable()) return;
  // Closing comes first: streams and waiting /event posts end when they see IsClosed, and a
  // handler still running would hold up the join.
  channel_.Close();
  server_->stop();
  thread_.join();
}

void ScreenServer::Route() {
  httplib::Server& server = *server_;
  server.set_payload_max_length(kMaxEventBytes);
  // In seconds. An idle connection occupies a worker thread, so a short wait frees it sooner.
  server.set_keep_alive_timeout(2);
  server.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});

  // Every request, whatever its path, first passes the Host check.
  server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    std::optional<std::string> host = HeaderOf(request, "Host");
    if (guard_.AllowsRead(host)) return httplib::Server::HandlerResponse::Unhandled;
    // Said plainly: a person who typed another name for this machine sees where to go.
    const std::string where = guard_.Where();
    Log(Level::Info, "Screen: refused a request addressed to \"%s\"; the screen answers at %s",
        host.value_or("").c_str(), where.c_str());
    Refuse(response, 403,
           ("Forbidden: this screen answers only at " + where + " (and at its localhost name).").c_str());
    return httplib::Server::HandlerResponse::Handled;
  });

  for (const ClientFile& client : kClientFiles) {
    server.Get(client.path, [this, client](const httplib::Request&, httplib::Response& response) {
      auto bytes = ReadFile(clientFolder_ + "/" + client.file);
      if (!bytes) return Refuse(response, 404, "Not Found");
      if (std::string(client.file) == "index.html") {
        // Works on the bytes just read, so the file on disk keeps its placeholder. Only the first
        // occurrence is replaced.
        size_t at = bytes->find(kTokenPlaceholder);
        if (at != std::string::npos) bytes->replace(at, std::string(kTokenPlaceholder).size(), guard_.token());
        response.set_header("Content-Security-Policy", kPageSecurityPolicy);
      }
      response.set_content(*bytes, client.type);
    });
  }

  server.Get("/state", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(channel_.Current().json, "application/json");
  });

  server.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
    // Takes one of kMaxStreams places, which the release callback below gives back. A refused
    // request returns before that callback is set, so it gives back nothing.
    if (!channel_.OpenStream(kMaxStreams)) return Refuse(response, 503, "Too many screens");
    // The library calls the provider again and again for one stream; this holds the last version
    // sent between calls. Starting at 0, it makes any state from version 1 on go out at once.
    auto seen = std::make_shared<uint64_t>(0);
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, seen](size_t, httplib::DataSink& sink) {
          if (channel_.IsClosed()) {
            sink.done();
            return true;
          }
          std::string message;
          StateChannel::State current = channel_.Current();
          // Only the latest state matters: if the version goes from 5 to 8 between two calls, 8 is
          // sent and 6 and 7 are skipped.
          if (current.version > *seen) {
            *seen = current.version;
            message = StateMessage(current);
          } else if (auto next = channel_.WaitNewer(*seen, kStreamHeartbeat)) {
            *seen = next->version;
            message = StateMessage(*next);
          } else {
            message = ": still here\n\n";  // finds browsers that have gone away
          }
          // A failed write returns false, which ends the stream and leads to the release callback.
          return sink.write(message.data(), message.size());
        },
        [this](bool) { channel_.CloseStream(); });
  });

  // The pattern takes exactly one path segment: "/resources/a/b.png" does not match and ends as a
  // 404.
  server.Get(R"(/resources/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
    std::string name = request.matches[1];
    auto bytes = resources_(name);
    if (!bytes) return Refuse(response, 404, "Not Found");
    response.set_header("Content-Security-Policy", kResourceSecurityPolicy);
    response.set_content(*bytes, ContentTypeOf(name));
  });

  server.Post("/event", [this](const httplib::Request& request, httplib::Response& response) {
    if (!guard_.AllowsChange(HeaderOf(request, "Host"), HeaderOf(request, "Origin"), HeaderOf(request, kTokenHeader)))
      return Refuse(response, 403, "Forbidden");
    // Parsing without exceptions gives a discarded value for malformed text, which is no object
    // either, so both "{" and "[1]" get 400.
    nlohmann::json event = nlohmann::json::parse(request.body, nullptr, false);
    if (!event.is_object()) return Refuse(response, 400, "Bad Request");
    // The main loop may be the thread stopping this server: stop waiting then.
    std::future<bool> applied = onEvent_(event);
    while (applied.wait_for(kEventPatience) != std::future_status::ready)
      if (channel_.IsClosed()) return Refuse(response, 503, "Service Unavailable");
    // False from the callback's future means the event was not applied, and the client gets 409
    // rather than 204.
    if (!applied.get()) return Refuse(response, 409, "Conflict");
    response.status = 204;
  });

  // Nothing else changes state: other methods are refused like a missing token.
  auto refuse = [](const httplib::Request&, httplib::Response& response) { Refuse(response, 403, "Forbidden"); };
  // Handlers are tried in the order they were registered, so this pattern must stay after "/event"
  // or it would swallow its posts.
  server.Post(R"(.*)", refuse);
  server.Put(R"(.*)", refuse);
  server.Delete(R"(.*)", refuse);
  server.Patch(R"(.*)", refuse);
}

}  // namespace platform::screen
