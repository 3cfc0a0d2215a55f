// When the listener hands over a connection. While the processors have time to spare, a
// connection is accepted as soon as it is made: the accept then runs while the client is
// still sending, off the time it waits for each reply. While they have next to none, one
// is accepted only once its request has arrived (TCP_DEFER_ACCEPT), so its thread wakes
// once rather than for the accept and again for the request: that second wake-up is then
// taken from the replies themselves.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/processor/processor.h"

class AcceptDeferral {
 public:
  // How often the processors' idle time is looked at.
  static constexpr std::chrono::milliseconds kSampleEvery{250};
  // Deferred while less than one part in this many of the processors' time was idle.
  static constexpr uint64_t kIdleParts = 20;

  using ReadTimes = std::function<std::optional<platform::processor::Times>()>;

  // `listener` stays the caller's; it starts out accepting early.
  explicit AcceptDeferral(int listener, ReadTimes readTimes = platform::processor::ReadTimes)
      : listener_(listener), readTimes_(std::move(readTimes)) {}

  // After each admitted connection.
  void Admitted(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  const int listener_;
  const ReadTimes readTimes_;
  // Admissions before this (steady clock ticks) leave everything as it is, unlocked.
  std::atomic<std::chrono::steady_clock::rep> nextSample_{0};
  std::mutex mutex_;  // guards the fields below, and keeps the socket in step with them
  std::optional<platform::processor::Times> lastTimes_;
  bool deferring_ = false;
};
