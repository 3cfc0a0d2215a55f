// The phone's screen in a browser: serves the kit's application (its snapshot, pushed on
// every change) at the --screen address and applies the events the browser sends back.
// Built and started on the main run loop once the window exists; stopped at termination.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/api/ApiCall.h"

namespace kit {
class Application;
}

namespace kit {
namespace screen {
class ScreenServer;
}

class Screen {
 public:
  // `address`: "host:port" as --screen gives it. Nothing is opened yet.
  Screen(kit::Application& application, std::string address);
  ~Screen();  // stops the server
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Serves the JSON interface under /api/ with `handler` (called on the server's threads)
  // to callers with the API token. Before Start.
  void ServeApi(std::function<ApiAnswer(const ApiCall&)> handler) { api_ = std::move(handler); }
  // The token callers of the JSON interface send, once started; empty before.
  std::string ApiToken() const;

  // Main loop. Binds the address, publishes the current snapshot and every later one.
  // False (with an error line in the log) when the address is malformed or cannot be
  // bound; nothing is served then. Call once.
  bool Start();
  // Ends the browser's streams and the server's threads; events still arriving are
  // dropped. Idempotent; any thread but the server's.
  void Stop();
  // Where a person opens the screen, once started; empty before.
  std::string Url() const;

 private:
  kit::Application& application_;
  std::string address_;
  std::function<ApiAnswer(const ApiCall&)> api_;
  std::shared_ptr<screen::ScreenServer> server_;  // shared with the change observer
};

}  // namespace kit
