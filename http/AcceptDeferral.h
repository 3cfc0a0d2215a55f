// When the listener hands over a connection. While the server is quiet a connection is
// accepted as soon as it is made: the accept then runs while the client is still
// sending, off the time a lone TiVo waits for each reply. While connections are served
// side by side, one is accepted only once its request has arrived (TCP_DEFER_ACCEPT),
// so its thread wakes once rather than for the accept and again for the request.
#pragma once

#include <chrono>
#include <mutex>

class AcceptDeferral {
 public:
  // Connections are accepted early again once this long has passed without two being
  // served at once.
  static constexpr std::chrono::milliseconds kQuietAfter{100};

  // `listener` stays the caller's; it starts out accepting early.
  explicit AcceptDeferral(int listener) : listener_(listener) {}

  // After each admitted connection: `served` connections are open now, this one included.
  void Admitted(int served, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  const int listener_;
  std::mutex mutex_;  // guards the fields below, and keeps the socket in step with them
  bool deferring_ = false;
  std::chrono::steady_clock::time_point lastBusy_{};
  bool everBusy_ = false;
};
