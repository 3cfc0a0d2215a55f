/*
 * Joins the Application to the screen server. Events from the server are posted to the main loop,
 * applied there and answered through a future; state goes the other way as JSON snapshots,
 * published at start, after each event and whenever the observer is called.
 */
#include "kit/screen/Screen.h"

#include "kit/Application.h"
#include "kit/screen/ScreenServer.h"
#include "os/log/log.h"
#include "os/resources/resources.h"
#include "os/runloop/runloop.h"

using os::Level;
using os::Log;

namespace kit {

Screen::Screen(kit::Application& application, std::string address)
    : application_(application), address_(std::move(address)) {}

Screen::~Screen() { Stop(); }

bool Screen::Start() {
  auto address = screen::ParseScreenAddress(address_);
  if (!address) {
    Log(Level::Error, "screen: not an address and port: %s", address_.c_str());
    return false;
  }
  kit::Application* application = &application_;
  // The callback is needed to construct the server it publishes to, so it gets a shared slot that
  // is filled in afterwards. The slot is weak because the server holds the callback, and a strong
  // reference would keep the server alive for good.
  auto published = std::make_shared<std::weak_ptr<screen::ScreenServer>>();
  auto applyOnMainLoop = [application, published](const nlohmann::json& event) {
    auto applied = std::make_shared<std::promise<bool>>();
    os::RunLoop::Main().Post([application, event, applied, published] {
      bool handled = application->HandleEvent(event);
      // The state the event produced is published before the event is answered, so a
      // reader who asks for the state after the answer sees the change.
      if (auto live = published->lock()) live->Publish(application->Snapshot().dump());
      applied->set_value(handled);
    });
    // Must not be waited on from the main loop's thread, which has to run the task that sets the
    // value.
    return applied->get_future();
  };
  Log(Level::Debug, "screen: resources from %s", os::ResourceFolder().c_str());
  auto server = std::make_shared<screen::ScreenServer>(
      *address, os::ResourceFolder() + "/screen", [](const std::string& name) { return os::ReadResource(name); },
      applyOnMainLoop);
  if (api_) server->ServeApi(api_);
  *published = server;
  // Published before the server starts, so the first reader already finds a state.
  server->Publish(application_.Snapshot().dump());
  if (!server->Start()) return false;
  // Set only once the server has started; after a failed first start, Stop does nothing and
  // ApiToken and Url return empty strings.
  server_ = server;
  // Observers stay for the process; this one outlives the screen harmlessly.
  std::weak_ptr<screen::ScreenServer> observed = server;
  application_.AddObserver([application, observed](uint64_t) {
    if (auto live = observed.lock()) live->Publish(application->Snapshot().dump());
  });
  return true;
}

void Screen::Stop() {
  // server_ is kept, so the token and URL can still be read after stopping.
  if (server_) server_->Stop();
}

std::string Screen::ApiToken() const { return server_ ? server_->apiToken() : std::string(); }

std::string Screen::Url() const { return server_ ? server_->guard().Where() : std::string(); }

}  // namespace kit
