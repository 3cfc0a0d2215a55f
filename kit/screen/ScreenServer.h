// The screen's HTTP server (cpp-httplib): serves the browser client with the per-launch
// token, the current state as JSON, a stream of states as Server-Sent Events, the
// package's resources, and takes the client's events back. Knows nothing of the kit:
// states come in through Publish, events go out through the event handler.
//
//   GET  /                 the client page, token embedded
//   GET  /screen.js, /screen.css
//   GET  /state            the current state (application/json)
//   GET  /events           text/event-stream; an "state" event per published state
//   GET  /resources/NAME   a package resource (images, about.html, help.html)
//   GET  /pair?code=CODE   pairs a browser on another machine (Pairing): a cookie, then /
//   POST /event            one event as a JSON object; needs the token header.
//                          204 applied, 409 refused (nothing on screen takes it),
//                          400 not a JSON object, 503 the server is stopping
//   GET, POST, PUT, DELETE /api/...
//                          the JSON interface for scripts, when one is served; needs
//                          "Authorization: Bearer <the API token>", else 401
//
// Every request must name the screen's address in its Host header, else 403; POST
// /event also needs the X-Tervane-Token header and, when present, a matching Origin.
// A request from another machine must also come from a paired browser, else 403 (the
// page then says how to pair). The request head must arrive within the read timeout.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "base/api/ApiCall.h"
#include "kit/screen/Pairing.h"
#include "kit/screen/RequestGuard.h"
#include "kit/screen/ScreenAddress.h"
#include "kit/screen/StateChannel.h"
#include "os/log/LineLimit.h"

namespace httplib {
class Server;
}

namespace kit::screen {

class ScreenServer {
 public:
  // Called on a server thread for each accepted event (a JSON object); the future
  // tells whether the event was applied. The server waits for it unless it is stopping.
  using EventHandler = std::function<std::future<bool>(const nlohmann::json& event)>;
  // Answers one call of the JSON interface; called on server threads.
  using ApiHandler = std::function<ApiAnswer(const ApiCall& call)>;
  // The bytes of the package resource NAME, or nothing; called on server threads.
  using ResourceReader = std::function<std::optional<std::string>(const std::string& name)>;

  static constexpr const char* kTokenHeader = "X-Tervane-Token";
  static constexpr int kMaxStreams = 8;        // open /events streams; more get 503
  static constexpr int kStreamsPerClient = 3;  // of those, from one address
  static constexpr int kMaxConnections = 256;  // served at once, each on its own thread
  static constexpr int kReadTimeoutSeconds = 2;

  // `clientFolder`: the folder holding index.html, screen.js and screen.css.
  ScreenServer(ScreenAddress address, std::string clientFolder, ResourceReader resources, EventHandler onEvent);
  ~ScreenServer();  // stops the server
  ScreenServer(const ScreenServer&) = delete;
  ScreenServer& operator=(const ScreenServer&) = delete;

  // Serves the JSON interface under /api/ to callers with the API token. Before Start.
  void ServeApi(ApiHandler handler) { api_ = std::move(handler); }
  // 64 lower-case hex digits, drawn at construction; the same for the life of the server.
  const std::string& apiToken() const { return apiToken_; }

  // Binds the address and serves on a thread of its own; returns once the server's loop
  // runs, so that a Stop right after it takes effect. False (with an error line in the
  // log) when the address cannot be bound. Call once.
  bool Start();
  // Ends every event stream, closes the listening socket and waits for the server's
  // threads. Idempotent; not from a server thread.
  void Stop();

  // Replaces the state served and pushes it to every stream. Any thread.
  void Publish(std::string stateJson) { channel_.Publish(std::move(stateJson)); }

  const RequestGuard& guard() const { return guard_; }
  // The link that pairs the next browser on another machine; empty for a screen that
  // answers on loopback only.
  std::string PairingLink() const;

 private:
  void Route();

  ScreenAddress address_;
  std::string clientFolder_;
  ResourceReader resources_;
  EventHandler onEvent_;
  ApiHandler api_;
  std::string apiToken_;
  RequestGuard guard_;
  Pairing pairing_;
  os::LineLimit unpairedLine_;   // requests refused for want of pairing
  os::LineLimit wrongCodeLine_;  // pairing links used or wrong
  StateChannel channel_;
  std::unique_ptr<httplib::Server> server_;
  int listener_ = -1;   // the server's listening socket, once bound
  std::thread thread_;  // runs the listen loop between Start and Stop
};

}  // namespace kit::screen
