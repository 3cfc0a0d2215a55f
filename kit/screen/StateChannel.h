// The latest screen state, handed from the main run loop (which publishes it) to the
// server's threads (which serve it and wait for the next one). Each publication gets a
// higher version number.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kit::screen {

class StateChannel {
 public:
  struct State {
    uint64_t version = 0;  // 0: nothing published yet
    std::string json;      // "null" before the first publication
  };

  // Replaces the state. Any thread; wakes every waiter.
  void Publish(std::string json);
  State Current() const;
  // Blocks until a state newer than `seen` is published (returns it), `timeout` passes
  // or the channel is closed (both return nothing).
  std::optional<State> WaitNewer(uint64_t seen, std::chrono::milliseconds timeout);
  // Wakes every waiter for good; later waits return at once.
  void Close();
  bool IsClosed() const;

  // Counts a stream of states being served to `client` (its address); false (and
  // nothing counted) when `limit` streams are already open, or `perClient` to that
  // client. Each successful Open is matched by one CloseStream for the same client.
  bool OpenStream(const std::string& client, int limit, int perClient);
  void CloseStream(const std::string& client);

 private:
  mutable std::mutex mutex_;  // guards every field below
  std::condition_variable changed_;
  State state_{0, "null"};
  bool closed_ = false;
  int streams_ = 0;
  std::map<std::string, int> streamsByClient_;
};

}  // namespace kit::screen
