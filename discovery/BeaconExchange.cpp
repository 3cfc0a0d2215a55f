// The TCP beacon exchange with one peer: our connected beacon out, the peer's back, each
// behind a 4-byte big-endian length. Every wait is bounded, so a silent or slow peer
// holds the calling connection thread for a few seconds at most.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "discovery/AddressLookup.h"
#include "discovery/Beacon.h"
#include "discovery/Socket.h"
#include "os/log/log.h"

using os::Level;
using os::Log;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kLengthField = 4;

// Milliseconds left until `deadline` for poll, rounded up; 0 once it has passed.
int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until `deadline`; false on time-out or failure.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd ready{fd, events, 0};
    int result = poll(&ready, 1, MillisecondsUntil(deadline));
    if (result > 0) return true;
    if (result == 0 || errno != EINTR) return false;
  }
}

// Connects within `limit`; leaves the socket blocking, with sends bounded by `limit`.
bool ConnectWithin(int fd, const sockaddr_in& peer, std::chrono::milliseconds limit) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    if (errno != EINPROGRESS) return false;
    if (!WaitFor(fd, POLLOUT, Clock::now() + limit)) return false;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  if (fcntl(fd, F_SETFL, flags) != 0) return false;
  timeval sendLimit{};
  sendLimit.tv_sec = static_cast<time_t>(limit.count() / 1000);
  sendLimit.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  return true;
}

// Sends all of `size` bytes unless the send fails; the bytes sent, or -1 when none were.
ssize_t SendAll(int fd, const void* bytes, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = send(fd, static_cast<const char*>(bytes) + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return sent > 0 ? static_cast<ssize_t>(sent) : -1;
    sent += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(sent);
}

// Reads until `size` bytes are in, the peer closes or fails, or `deadline` passes;
// the number of bytes read.
size_t ReceiveUntil(int fd, char* buffer, size_t size, Clock::time_point deadline) {
  size_t got = 0;
  while (got < size && WaitFor(fd, POLLIN, deadline)) {
    ssize_t n = recv(fd, buffer + got, size - got, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace

std::string Beacon::ReceiveConnectedBeacon(int fd, std::chrono::milliseconds limit) {
  // One deadline for the whole reply, so a peer that trickles bytes cannot stretch it.
  // A text longer than the buffer is read up to its size and the rest is dropped with
  // the connection.
  Clock::time_point deadline = Clock::now() + limit;
  std::string reply;
  char field[kLengthField] = {};
  if (ReceiveUntil(fd, field, kLengthField, deadline) == kLengthField) {
    uint32_t announced = 0;
    std::memcpy(&announced, field, kLengthField);
    reply.resize(std::min<size_t>(ntohl(announced), kConnectedLimit));
    reply.resize(ReceiveUntil(fd, reply.data(), reply.size(), deadline));
  }
  return reply;
}

TivoDeviceRef Beacon::ExchangeBeacons(const std::string& address, bool* skipped) {
  {
    std::lock_guard lock(failedMutex_);
    auto failed = failedAt_.find(address);
    const bool backingOff =
        failed != failedAt_.end() && std::chrono::steady_clock::now() - failed->second < kExchangeBackOff;
    if (skipped) *skipped = backingOff || exchanging_.contains(address);
    if (backingOff || !exchanging_.insert(address).second) return nullptr;
  }
  TivoDeviceRef device = ExchangeWith(address);
  std::lock_guard lock(failedMutex_);
  exchanging_.erase(address);
  if (device && device->identity) {
    failedAt_.erase(address);
  } else {
    if (failedAt_.size() >= kMostFailedAddresses) failedAt_.clear();
    failedAt_[address] = std::chrono::steady_clock::now();
  }
  return device;
}

TivoDeviceRef Beacon::ExchangeWith(const std::string& address) {
  std::optional<in_addr> resolved = discovery::ResolveIPv4(address);
  if (!resolved) {
    Log(Level::Error, "Unable to gethostbyname.");
    return nullptr;
  }
  std::string text = ConnectedBeaconText();
  if (!FitsLimit(text, kConnectedLimit)) return nullptr;

  std::string reply;
  {
    discovery::Socket sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock.valid()) {
      Log(Level::Error, "socket() failed for beacon exchange.");
      return nullptr;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port_);
    peer.sin_addr = *resolved;
    if (!ConnectWithin(sock.fd(), peer, exchangeLimit_)) {
      Log(Level::Error, "connect() failed for beacon exchange.");
      return nullptr;
    }

    Log(Level::Debug, "get_name(), sending beacon %s", text.c_str());
    uint32_t length = htonl(static_cast<uint32_t>(text.size()));
    SendAll(sock.fd(), &length, kLengthField);
    ssize_t sent = SendAll(sock.fd(), text.data(), text.size());
    Log(Level::Debug, "get_name(), sent beacon (%d) of (%d)", static_cast<int>(sent), static_cast<int>(text.size()));

    reply = ReceiveConnectedBeacon(sock.fd(), exchangeLimit_);
  }

  TivoDeviceRef device = ParseDevice(reply);
  Log(Level::Debug, "get_name(), beacon received %s", device->machine_name ? device->machine_name->c_str() : "(null)");
  return device;
}
