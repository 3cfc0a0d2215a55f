#include "http/AcceptDeferral.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "http/TiVoHTTPHandler.h"

void AcceptDeferral::Admitted(std::chrono::steady_clock::time_point now) {
  const auto ticks = now.time_since_epoch().count();
  if (ticks < nextSample_.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(mutex_);
  if (ticks < nextSample_.load(std::memory_order_relaxed)) return;  // another thread just looked
  nextSample_.store((now + kSampleEvery).time_since_epoch().count(), std::memory_order_relaxed);

  const std::optional<platform::processor::Times> times = readTimes_();
  // Without a previous reading, or without any reading, connections are accepted early.
  bool defer = false;
  if (times && lastTimes_ && times->total > lastTimes_->total && times->idle >= lastTimes_->idle) {
    defer = (times->idle - lastTimes_->idle) * kIdleParts < times->total - lastTimes_->total;
  }
  lastTimes_ = times;
  if (defer == deferring_) return;
  deferring_ = defer;
  // A connection held back is handed over at the latest when the idle limit has passed.
  const int seconds = defer ? static_cast<int>(TiVoHTTPHandler::kIdleLimit.count()) : 0;
  setsockopt(listener_, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
}
