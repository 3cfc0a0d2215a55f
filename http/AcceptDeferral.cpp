#include "http/AcceptDeferral.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "http/TiVoHTTPHandler.h"

void AcceptDeferral::Admitted(int served, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (served > 1) {
    lastBusy_ = now;
    everBusy_ = true;
  }
  const bool defer = everBusy_ && now - lastBusy_ < kQuietAfter;
  if (defer == deferring_) return;
  deferring_ = defer;
  // A connection held back is handed over at the latest when the idle limit has passed.
  const int seconds = defer ? static_cast<int>(TiVoHTTPHandler::kIdleLimit.count()) : 0;
  setsockopt(listener_, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
}
