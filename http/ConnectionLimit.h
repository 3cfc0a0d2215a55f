// Caps the connections served at once, in all and per peer address. When a new
// connection would pass a cap, room is made by closing the oldest connection that is
// not worth its place: first one still waiting for its request head, then one whose
// reply the peer has stopped taking (a stalled sender). If none of them is either, the
// new connection is closed instead. Each of these says so in the log, at most once a
// second however many come.
//
// Shared by the server and its handler threads (held by shared_ptr); all operations
// are thread-safe.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "os/log/LineLimit.h"

class ConnectionLimit {
 public:
  // A TiVo opens a handful at once (a listing, a song, a few thumbnails).
  static constexpr int kPerPeer = 16;
  // Whether the connection on `fd` is a stalled sender: part of its reply waits in the
  // socket and the peer has taken none of it for a while.
  using StallProbe = std::function<bool(int fd)>;

  explicit ConnectionLimit(int capacity, int perPeer = kPerPeer, StallProbe stalled = IsStalledSender)
      : capacity_(capacity), perPeer_(perPeer), stalled_(std::move(stalled)) {}

  // Admits the connection `fd` from `peer` (still reading its head) and returns its
  // ticket, or nothing when it had to be refused; the caller then closes `fd`.
  std::optional<uint64_t> Admit(int fd, in_addr_t peer);
  // The connection has read its request head: from now on it is evicted only when it
  // stalls.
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

  // The kernel's view of a TCP connection: bytes of the reply wait in its send queue and
  // no data has left for kStallGrace (the peer's window is shut).
  static constexpr std::chrono::seconds kStallGrace{5};
  static bool IsStalledSender(int fd);

 private:
  struct Entry {
    int fd;
    in_addr_t peer;
    bool readingHead;
  };
  using Entries = std::map<uint64_t, Entry>;
  // The oldest entry (of `peer` only, when given) that may be closed to make room.
  Entries::iterator Evictable(std::optional<in_addr_t> peer);
  void Evict(Entries::iterator entry);

  const int capacity_;
  const int perPeer_;
  const StallProbe stalled_;
  mutable std::mutex mutex_;  // guards the fields below
  Entries entries_;           // by ticket, oldest first
  std::map<in_addr_t, int> perPeerCount_;
  uint64_t nextTicket_ = 1;
  bool closed_ = false;
  os::LineLimit refusedLine_;
  os::LineLimit evictedLine_;
};
