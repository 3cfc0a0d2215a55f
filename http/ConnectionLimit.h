// Caps the connections served at once. When a new connection would pass the cap,
// the oldest connection still waiting for its request head is closed to make room
// (an error line for each), so idle clients cannot keep a real request out. If every
// connection is busy serving, the new one is closed instead.
//
// Shared by the server and its handler threads (held by shared_ptr); all operations
// are thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class ConnectionLimit {
 public:
  explicit ConnectionLimit(int capacity) : capacity_(capacity) {}

  // Admits the connection `fd` (still reading its head) and returns its ticket, or
  // nothing when it had to be refused; the caller then closes `fd`.
  std::optional<uint64_t> Admit(int fd);
  // The connection has read its request head: it can no longer be evicted.
  void HeadDone(uint64_t ticket);
  // The connection is ending: after this its descriptor is the handler's alone and may
  // be closed. Releasing twice does nothing.
  void Release(uint64_t ticket);
  // Shuts down every admitted connection, so that its handler's reads and sends end,
  // and refuses new ones until Open.
  void ShutdownAll();
  // Admits connections again (a new run).
  void Open();

  int active() const;

 private:
  struct Entry {
    int fd;
    bool readingHead;
  };
  const int capacity_;
  mutable std::mutex mutex_;           // guards the fields below
  std::map<uint64_t, Entry> entries_;  // by ticket, oldest first
  uint64_t nextTicket_ = 1;
  bool closed_ = false;
};
