#include "http/ConnectionLimit.h"

#include <sys/socket.h>

#include "platform/log/log.h"

using platform::Level;
using platform::Log;

std::optional<uint64_t> ConnectionLimit::Admit(int fd) {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  if (static_cast<int>(entries_.size()) >= capacity_) {
    auto idle = entries_.begin();
    while (idle != entries_.end() && !idle->second.readingHead) ++idle;
    if (idle == entries_.end()) {
      Log(Level::Error, "Too many connections (%d), new connection refused", capacity_);
      return std::nullopt;
    }
    Log(Level::Error, "Too many connections (%d), closing the oldest idle one", capacity_);
    // Its handler still owns the descriptor; shutting it down makes its read end.
    shutdown(idle->second.fd, SHUT_RDWR);
    entries_.erase(idle);
  }
  uint64_t ticket = nextTicket_++;
  entries_.emplace(ticket, Entry{fd, true});
  return ticket;
}

void ConnectionLimit::HeadDone(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  auto entry = entries_.find(ticket);
  if (entry != entries_.end()) entry->second.readingHead = false;
}

void ConnectionLimit::Release(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  entries_.erase(ticket);
}

void ConnectionLimit::ShutdownAll() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& [ticket, entry] : entries_) shutdown(entry.fd, SHUT_RDWR);
}

void ConnectionLimit::Open() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

int ConnectionLimit::active() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(entries_.size());
}
