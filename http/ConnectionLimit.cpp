#include "http/ConnectionLimit.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

using os::Level;

namespace {

std::string AddressText(in_addr_t peer) {
  char text[INET_ADDRSTRLEN] = "";
  struct in_addr address {};
  address.s_addr = peer;
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

bool ConnectionLimit::IsStalledSender(int fd) {
  int queued = 0;
  // A failed query counts as not stalled, here and below, so a connection is never closed on
  // missing information.
  if (ioctl(fd, SIOCOUTQ, &queued) != 0 || queued <= 0) return false;
  struct tcp_info info {};
  socklen_t length = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
  // Window probes carry no data, so this time keeps growing while the peer takes nothing.
  return std::chrono::milliseconds(info.tcpi_last_data_sent) >= kStallGrace;
}

// Tickets rise with each admission, so the first match in map order is the oldest. A connection
// still reading its head goes before any stalled one: with ticket 3 stalled and ticket 7 reading,
// 7 is chosen.
ConnectionLimit::Entries::iterator ConnectionLimit::Evictable(std::optional<in_addr_t> peer) {
  auto mine = [&](const Entry& entry) { return !peer || entry.peer == *peer; };
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
    if (mine(entry->second) && entry->second.readingHead) return entry;
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
    if (mine(entry->second) && !entry->second.readingHead && stalled_(entry->second.fd)) return entry;
  return entries_.end();
}

void ConnectionLimit::Evict(Entries::iterator entry) {
  evictedLine_.Log(Level::Error, "Too many connections, closing the oldest %s one from %s",
                   entry->second.readingHead ? "idle" : "stalled", AddressText(entry->second.peer).c_str());
  // Its handler still owns the descriptor; shutting it down makes its read or send end.
  shutdown(entry->second.fd, SHUT_RDWR);
  // A count that reaches zero is erased, so the map holds only peers with admitted connections.
  if (--perPeerCount_[entry->second.peer] == 0) perPeerCount_.erase(entry->second.peer);
  entries_.erase(entry);
}

std::optional<uint64_t> ConnectionLimit::Admit(int fd, in_addr_t peer) {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  auto count = perPeerCount_.find(peer);
  // Evict may erase the element `count` points to, so the iterator must not be used after it.
  if (count != perPeerCount_.end() && count->second >= perPeer_) {
    auto room = Evictable(peer);
    if (room == entries_.end()) {
      refusedLine_.Log(Level::Error, "Too many connections from %s (%d), new connection refused",
                       AddressText(peer).c_str(), perPeer_);
      return std::nullopt;
    }
    Evict(room);
  }
  // If the peer's cap has just evicted one, the total is already below capacity and no second
  // connection is closed.
  if (static_cast<int>(entries_.size()) >= capacity_) {
    auto room = Evictable(std::nullopt);
    if (room == entries_.end()) {
      refusedLine_.Log(Level::Error, "Too many connections (%d), new connection refused", capacity_);
      return std::nullopt;
    }
    Evict(room);
  }
  // Tickets are not reused as descriptors are, so a late Release cannot remove a newer connection.
  uint64_t ticket = nextTicket_++;
  entries_.emplace(ticket, Entry{fd, peer, true});
  ++perPeerCount_[peer];
  return ticket;
}

void ConnectionLimit::HeadDone(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  auto entry = entries_.find(ticket);
  if (entry != entries_.end()) entry->second.readingHead = false;
}

// Has to come before the handler closes its descriptor: the system may give the number to another
// socket, which an eviction or ShutdownAll would then shut down.
void ConnectionLimit::Release(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  auto entry = entries_.find(ticket);
  if (entry == entries_.end()) return;
  if (--perPeerCount_[entry->second.peer] == 0) perPeerCount_.erase(entry->second.peer);
  entries_.erase(entry);
}

void ConnectionLimit::ShutdownAll() {
  std::lock_guard lock(mutex_);
  // Set under the lock Admit takes, so a connection is either in the table and shut down here, or
  // refused. Entries stay until their handlers release them.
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
