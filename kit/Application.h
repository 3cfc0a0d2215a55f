// The shared application object (UIApplication) and the screen's way in: a JSON
// snapshot of what the phone shows, a change counter with observers, and the events
// a user's touches and typing become. Everything runs on the main run loop, except
// version(), which any thread may read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "kit/AlertView.h"
#include "kit/Window.h"

namespace kit {

class TextField;

class Application {
 public:
  static Application& Shared();

  // True keeps the screen from dimming and locking.
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool value);
  InterfaceOrientation statusBarOrientation() const { return orientation_; }
  void setStatusBarOrientation(InterfaceOrientation value);

  // Not owned; set by Window::makeKeyAndVisible.
  Window* keyWindow() const { return keyWindow_; }
  void setKeyWindow(Window* value);

  // Alerts shown, the front one last.
  const std::vector<AlertViewRef>& alerts() const { return alerts_; }
  void AddAlert(AlertViewRef alert);
  void RemoveAlert(const AlertView& alert);

  // The text field editing now (the keyboard is up for it), or null.
  TextField* firstResponder() const { return firstResponder_; }
  void setFirstResponder(TextField* value);

  // The whole screen as JSON (see /tmp/notes/kit-contract.md).
  nlohmann::json Snapshot();
  // Applies one user event; false (and nothing done) when it is malformed or names
  // nothing that is on the screen and able to take it.
  bool HandleEvent(const nlohmann::json& event);

  // Counts the changes to anything on the screen; any thread.
  uint64_t version() const { return version_.load(); }
  // Calls `observer` with the new version on the main loop after changes, at most once
  // per turn of the loop. Observers stay for the process.
  void AddObserver(std::function<void(uint64_t)> observer);
  // Notes a change (kit objects call it from their setters); main loop.
  void NoteChange();

 private:
  Application() = default;
  bool HandleControlEvent(const std::string& type, const nlohmann::json& event);

  bool idleTimerDisabled_ = false;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  Window* keyWindow_ = nullptr;
  std::vector<AlertViewRef> alerts_;
  TextField* firstResponder_ = nullptr;
  std::atomic<uint64_t> version_{0};
  std::atomic<bool> notifyPending_{false};  // a notification is posted and has not run
  std::vector<std::function<void(uint64_t)>> observers_;
};

// Shorthand for Application::Shared().NoteChange().
void NoteChange();

}  // namespace kit
