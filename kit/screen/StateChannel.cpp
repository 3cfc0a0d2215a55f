/*
 * Holds the latest state under one mutex and wakes waiting threads when it is replaced or the
 * channel closes. Stream counts share that mutex, so checking a limit and taking a place are one
 * step.
 */
#include "kit/screen/StateChannel.h"

namespace kit::screen {

void StateChannel::Publish(std::string json) {
  {
    std::lock_guard lock(mutex_);
    state_.json = std::move(json);
    ++state_.version;
  }
  changed_.notify_all();
}

StateChannel::State StateChannel::Current() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::optional<StateChannel::State> StateChannel::WaitNewer(uint64_t seen, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping too, so a publication made since the caller last
  // looked is not missed.
  changed_.wait_for(lock, timeout, [&] { return closed_ || state_.version > seen; });
  if (closed_ || state_.version <= seen) return std::nullopt;
  return state_;
}

void StateChannel::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool StateChannel::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool StateChannel::OpenStream(const std::string& client, int limit, int perClient) {
  std::lock_guard lock(mutex_);
  int& mine = streamsByClient_[client];
  if (streams_ >= limit || mine >= perClient) {
    // The lookup above inserted a zero count for an unknown client; removing it keeps refused
    // addresses from piling up.
    if (mine == 0) streamsByClient_.erase(client);
    return false;
  }
  ++mine;
  ++streams_;
  return true;
}

void StateChannel::CloseStream(const std::string& client) {
  std::lock_guard lock(mutex_);
  --streams_;
  auto mine = streamsByClient_.find(client);
  if (mine != streamsByClient_.end() && --mine->second <= 0) streamsByClient_.erase(mine);
}

}  // namespace kit::screen
