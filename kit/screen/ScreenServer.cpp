/*
 * Runs the HTTP side of the screen: Route installs the handlers, Start binds and runs the accept
 * loop on its own thread, and Stop ends both. A request passes the pre-routing check of Host and
 * pairing before its handler sees it; event posts and API calls then check their own tokens.
 * States flow from Publish through the shared channel to the open streams, while browser events go
 * to the event handler, whose future decides the reply. Closing the channel is also the signal
 * that releases handlers waiting on a state or on that future.
 */
#include "kit/screen/ScreenServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

#include "kit/HtmlEscape.h"
#include "kit/screen/ConnectionThreads.h"
#include "kit/screen/Secret.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace kit::screen {
namespace {

// Applied to the whole server, so bodies sent to the JSON interface are bounded by these 65536
// bytes too.
constexpr size_t kMaxEventBytes = size_t{64} * 1024;
// How long one wait for an event's result lasts before the handler looks again whether the server
// is stopping; it is not a limit on the event itself.
constexpr auto kEventPatience = std::chrono::milliseconds(100);
// Longest silence on a stream. A write is what reveals a closed connection, so this also bounds
// how long a vanished browser goes unnoticed and keeps its place among the counted streams.
constexpr auto kStreamHeartbeat = std::chrono::seconds(15);
constexpr const char* kTokenPlaceholder = "{{TOKEN}}";
constexpr const char* kPairingPlaceholder = "{{PAIRING}}";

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
// The fixed list of what is served from the client folder: a request path is compared with these
// entries and is not itself turned into a file name.
constexpr ClientFile kClientFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/screen.js", "screen.js", "text/javascript; charset=utf-8"},
    {"/screen.css", "screen.css", "text/css; charset=utf-8"},
};

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Judges by the end of the name, case-sensitively, so "a.PNG" is served as plain bytes. Because
// every response carries "nosniff", a browser will not guess a better type. The size test comes
// first to keep the subtraction from wrapping on names shorter than the suffix.
std::string ContentTypeOf(const std::string& name) {
  auto endsWith = [&](const char* suffix) {
    std::string s(suffix);
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  if (endsWith(".png")) return "image/png";
  if (endsWith(".jpg") || endsWith(".jpeg")) return "image/jpeg";
  if (endsWith(".gif")) return "image/gif";
  if (endsWith(".html")) return "text/html; charset=utf-8";
  return "application/octet-stream";
}

// Keeps a missing header apart from an empty one, which get_header_value alone would both return
// as an empty string.
std::optional<std::string> HeaderOf(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  return request.get_header_value(name);
}

void Refuse(httplib::Response& response, int status, const char* text) {
  response.status = status;
  response.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

// What a browser on another machine sees before it is paired: how to pair, nothing else.
// `loopback`: where the owner sees the link on the machine itself, when the screen is
// served there too.
std::string PairingPage(const std::optional<std::string>& loopback) {
  std::string where =
      "Open the pairing link that Tervane writes in its log (<code>journalctl -u tervane | grep "
      "pair</code>, or the terminal it runs in)";
  if (loopback) where += ", or that its screen shows on the computer it runs on (<code>" + *loopback + "</code>)";
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Tervane: pair this "
         "browser</title></head>\n<body><h1>Pair this browser with Tervane</h1>\n<p>Tervane's screen answers "
         "other computers only once they are paired. " +
         where + ". Each link pairs one browser.</p>\n</body></html>\n";
}

// One Server-Sent Event; the blank line at the end is what makes the browser deliver it. The JSON
// has to be on a single line, since a raw line break inside it would end the data field. Version 7
// starts with "id: 7".
std::string StateMessage(const StateChannel::State& state) {
  return "id: " + std::to_string(state.version) + "\nevent: state\ndata: " + state.json + "\n\n";
}

}  // namespace

// Members are initialised in the order the class declares them, so guard_ receives the address_
// member, already filled, and not the parameter that was moved from.
ScreenServer::ScreenServer(ScreenAddress address, std::string clientFolder, ResourceReader resources,
                           EventHandler onEvent)
    : address_(std::move(address)),
      clientFolder_(std::move(clientFolder)),
      resources_(std::move(resources)),
      onEvent_(std::move(onEvent)),
      apiToken_(RandomHex(32)),
      guard_(address_),
      server_(std::make_unique<httplib::Server>()) {}

// A thread still joinable when destroyed would terminate the process, and its handlers use this
// object's members, so it is joined before any of them goes.
ScreenServer::~ScreenServer() { Stop(); }

bool ScreenServer::Start() {
  // Must precede the bind: it installs the socket options callback, which runs during binding and
  // records the listening socket used below.
  Route();
  if (!server_->bind_to_port(address_.host, address_.port)) {
    Log(Level::Error, "screen: cannot listen on %s", address_.HostHeader().c_str());
    return false;
  }
  // The library's queue of 5 would turn a burst of connections away to SYN retries of a
  // second and more; listening again only lengthens it.
  if (listener_ >= 0) listen(listener_, SOMAXCONN);
  // Shared with the thread, so the promise exists until the loop has ended, however early Start
  // returns. It covers a loop that ends at once, for which is_running might not be seen true and
  // the wait below would not finish.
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
  if (!address_.IsLoopback())
    Log(Level::Info, "screen: to open it from another computer, go once to %s (each link pairs one browser)",
        PairingLink().c_str());
  return true;
}

std::string ScreenServer::PairingLink() const {
  if (address_.IsLoopback()) return {};
  // Joined without a separator, so this relies on Where() ending in a slash.
  return guard_.Where() + "pair?code=" + pairing_.Code();
}

void ScreenServer::Stop() {
  // Covers a Start that was not called or failed to bind, and a second Stop after the join.
  if (!thread_.joinable()) return;
  // Closing the channel first wakes streams that could otherwise sleep up to 15 seconds and lets
  // waiting event posts answer 503. The join waits for those handlers, so it would be held up by
  // them.
  channel_.Close();
  server_->stop();
  thread_.join();
}

void ScreenServer::Route() {
  httplib::Server& server = *server_;
  server.set_payload_max_length(kMaxEventBytes);
  // One request per connection: an idle kept-alive one would hold the end of the process
  // for the rest of its wait, and on this machine a new connection costs nothing.
  server.set_keep_alive_max_count(1);
  server.set_read_timeout(kReadTimeoutSeconds, 0);
  // The library takes ownership of the returned queue and deletes it when its loop ends.
  server.new_task_queue = [] { return new ConnectionThreads(kMaxConnections); };
  // Setting this callback replaces the library's own, so the defaults are applied explicitly
  // before the socket is noted for the second listen call.
  server.set_socket_options([this](int listener) {
    httplib::default_socket_options(listener);
    listener_ = listener;
  });
  server.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});

  // Every request, whatever its path, first passes the Host check.
  server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    std::optional<std::string> host = HeaderOf(request, "Host");
    if (guard_.AllowsRead(host)) {
      // Three ways through: a peer on this machine, a cookie from an earlier pairing, or the
      // pairing path itself, which has to stay open because a browser arriving there has no cookie
      // yet.
      if (Pairing::IsLoopbackPeer(request.remote_addr) || pairing_.IsPaired(HeaderOf(request, "Cookie")) ||
          request.path == "/pair")
        return httplib::Server::HandlerResponse::Unhandled;
      unpairedLine_.Log(Level::Info, "Screen: refused %s %s from %s, a browser that is not paired",
                        request.method.c_str(), request.path.c_str(), request.remote_addr.c_str());
      if (request.path == "/") {
        response.status = 403;
        const bool everyAddress = address_.host == "0.0.0.0" || address_.host == "::";
        response.set_content(PairingPage(everyAddress ? std::optional<std::string>(
                                                            "http://127.0.0.1:" + std::to_string(address_.port) + "/")
                                                      : std::nullopt),
                             "text/html; charset=utf-8");
        response.set_header("Content-Security-Policy", kResourceSecurityPolicy);
      } else {
        Refuse(response, 403, "Forbidden: pair this browser first (open / for how)");
      }
      return httplib::Server::HandlerResponse::Handled;
    }
    // Said plainly: a person who typed another name for this machine sees where to go.
    const std::string where = guard_.Where();
    Log(Level::Info, "Screen: refused a request addressed to \"%s\"; the screen answers at %s",
        host.value_or("").c_str(), where.c_str());
    Refuse(response, 403,
           ("Forbidden: this screen answers only at " + where + " (and at its localhost name).").c_str());
    return httplib::Server::HandlerResponse::Handled;
  });

  for (const ClientFile& client : kClientFiles) {
    server.Get(client.path, [this, client](const httplib::Request& request, httplib::Response& response) {
      // Read anew for each request, so a file changed on disk shows at the next load, and a
      // missing one gives 404 without affecting the rest.
      auto bytes = ReadFile(clientFolder_ + "/" + client.file);
      if (!bytes) return Refuse(response, 404, "Not Found");
      if (std::string(client.file) == "index.html") {
        // The page's script needs this token to post events. Just the first occurrence is
        // replaced.
        size_t at = bytes->find(kTokenPlaceholder);
        if (at != std::string::npos) bytes->replace(at, std::string(kTokenPlaceholder).size(), guard_.token());
        // A screen open to other computers shows, on this one, the link that pairs one.
        std::string pairing;
        if (!address_.IsLoopback() && Pairing::IsLoopbackPeer(request.remote_addr))
          pairing = "<p id=\"pairing\">To open this screen on another computer, go there to <code>" +
                    HtmlEscape(PairingLink()) + "</code> (the link works once).</p>";
        // Searched again because inserting the token may have moved the text. With no link to
        // show, the placeholder is replaced by nothing and so disappears from the page.
        at = bytes->find(kPairingPlaceholder);
        if (at != std::string::npos) bytes->replace(at, std::string(kPairingPlaceholder).size(), pairing);
        response.set_header("Content-Security-Policy", kPageSecurityPolicy);
      }
      response.set_content(*bytes, client.type);
    });
  }

  server.Get("/state", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(channel_.Current().json, "application/json");
  });

  server.Get("/pair", [this](const httplib::Request& request, httplib::Response& response) {
    // A missing code parameter arrives as an empty string and is judged like any other code.
    std::optional<std::string> cookie = pairing_.Redeem(request.get_param_value("code"));
    if (!cookie) {
      wrongCodeLine_.Log(Level::Info, "Screen: %s opened a pairing link that is used or wrong",
                         request.remote_addr.c_str());
      return Refuse(response, 403, "Forbidden: this pairing link has been used or is wrong; ask for a new one");
    }
    Log(Level::Info, "Screen: paired a browser at %s; the next pairing link is %s", request.remote_addr.c_str(),
        PairingLink().c_str());
    response.set_header("Set-Cookie",
                        std::string(Pairing::kCookieName) + "=" + *cookie + "; Path=/; HttpOnly; SameSite=Strict");
    // A page of this site moves on to the screen, so the strict cookie goes with it however
    // the link was opened.
    response.set_content(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" "
        "content=\"0; url=/\"><title>Tervane: paired</title></head>\n<body><p>This browser is paired. <a "
        "href=\"/\">Open the screen</a>.</p></body></html>\n",
        "text/html; charset=utf-8");
  });

  server.Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string client = request.remote_addr;
    // The place is taken before streaming starts and given back in the release callback below,
    // which the library runs however the stream ends. Skipping either half would leave the counts
    // wrong for later browsers.
    if (!channel_.OpenStream(client, kMaxStreams, kStreamsPerClient)) return Refuse(response, 503, "Too many screens");
    // Last version sent on this stream, kept between calls of the provider. Starting at 0, the
    // version of an unpublished state, it makes a new browser receive the current state at once,
    // or wait if there is none.
    auto seen = std::make_shared<uint64_t>(0);
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, seen](size_t, httplib::DataSink& sink) {
          if (channel_.IsClosed()) {
            sink.done();
            return true;
          }
          std::string message;
          // Only the newest state is kept, so a slow browser skips the ones between: having seen 4
          // when 7 is current, it gets 7 and not 5 or 6.
          StateChannel::State current = channel_.Current();
          if (current.version > *seen) {
            *seen = current.version;
            message = StateMessage(current);
          } else if (auto next = channel_.WaitNewer(*seen, kStreamHeartbeat)) {
            *seen = next->version;
            message = StateMessage(*next);
          } else {
            message = ": still here\n\n";  // finds browsers that have gone away
          }
          // A failed write returns false, which makes the library end the stream and run the
          // release callback.
          return sink.write(message.data(), message.size());
        },
        [this, client](bool) { channel_.CloseStream(client); });
  });

  server.Get(R"(/resources/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
    // The pattern admits a single path segment, so the name handed to the reader contains no
    // slash.
    std::string name = request.matches[1];
    auto bytes = resources_(name);
    if (!bytes) return Refuse(response, 404, "Not Found");
    response.set_header("Content-Security-Policy", kResourceSecurityPolicy);
    response.set_content(*bytes, ContentTypeOf(name));
  });

  server.Post("/event", [this](const httplib::Request& request, httplib::Response& response) {
    if (!guard_.AllowsChange(HeaderOf(request, "Host"), HeaderOf(request, "Origin"), HeaderOf(request, kTokenHeader)))
      return Refuse(response, 403, "Forbidden");
    // With exceptions turned off, malformed text yields a discarded value, which is not an object;
    // it therefore gets the same 400 as valid JSON of another kind, such as an array.
    nlohmann::json event = nlohmann::json::parse(request.body, nullptr, false);
    if (!event.is_object()) return Refuse(response, 400, "Bad Request");
    // The main loop may be the thread stopping this server: stop waiting then.
    std::future<bool> applied = onEvent_(event);
    // The stop check happens between waits, so an event that is applied late still gets its real
    // answer while the server runs. After a 503 the event may yet be applied, as nothing here
    // withdraws it.
    while (applied.wait_for(kEventPatience) != std::future_status::ready)
      if (channel_.IsClosed()) return Refuse(response, 503, "Service Unavailable");
    if (!applied.get()) return Refuse(response, 409, "Conflict");
    response.status = 204;
  });

  // Decided once, when Start calls Route: a handler set later would find no routes.
  if (api_) {
    auto api = [this](const httplib::Request& request, httplib::Response& response) {
      const std::string authorization = HeaderOf(request, "Authorization").value_or("");
      constexpr std::string_view kBearer = "Bearer ";
      // The prefix test runs first, so cutting off its 7 characters cannot go past the end of a
      // shorter header.
      if (!authorization.starts_with(kBearer) || !SameSecret(authorization.substr(kBearer.size()), apiToken_)) {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Bearer realm=\"tervane\"");
        response.set_content(R"({"error":"send the API token: Authorization: Bearer <token>"})", "application/json");
        return;
      }
      ApiCall call{request.method, request.path, {}, request.body};
      for (const auto& [name, value] : request.params) call.query.emplace(name, value);
      ApiAnswer answer = api_(call);
      response.status = answer.status;
      if (!answer.json.empty()) response.set_content(answer.json, "application/json");
    };
    server.Get(R"(/api/.*)", api);
    server.Post(R"(/api/.*)", api);
    server.Put(R"(/api/.*)", api);
    server.Delete(R"(/api/.*)", api);
  }

  // Nothing else changes state: other methods are refused like a missing token.
  auto refuse = [](const httplib::Request&, httplib::Response& response) { Refuse(response, 403, "Forbidden"); };
  server.Post(R"(.*)", refuse);
  server.Put(R"(.*)", refuse);
  server.Delete(R"(.*)", refuse);
  server.Patch(R"(.*)", refuse);
}

}  // namespace kit::screen
