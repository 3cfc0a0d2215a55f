// One wait of the device scan: the first datagram to reach the beacon port, as a device.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stop_token>

#include "discovery/Beacon.h"
#include "discovery/Socket.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace {

constexpr size_t kScanBuffer = 512;

}  // namespace

TivoDeviceRef Beacon::Scan(int timeout, const std::stop_token& stop) {
  Log(Level::Debug, "Beacon Scan()");
  discovery::Socket sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
  if (!sock.valid()) return nullptr;

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port_);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(sock.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    Log(Level::Error, "Unable to bind on 2190");
    return nullptr;
  }

  // Whole seconds only; poll rather than select, which cannot take a descriptor
  // beyond FD_SETSIZE.
  long long waitMs = std::clamp<long long>(timeout, 0, INT_MAX / 1000) * 1000;
  // A stop request wakes the wait through an event descriptor.
  discovery::Socket wake(eventfd(0, EFD_CLOEXEC));
  std::stop_callback onStop(stop, [&wake] {
    uint64_t one = 1;
    if (write(wake.fd(), &one, sizeof one) < 0) Log(Level::Error, "Could not wake the scan");
  });
  pollfd ready[2] = {{sock.fd(), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
  if (poll(ready, wake.valid() ? 2 : 1, static_cast<int>(waitMs)) <= 0 || !(ready[0].revents & POLLIN)) {
    Log(Level::Debug, "select timed out..");
    return nullptr;
  }

  char buffer[kScanBuffer] = {};
  sockaddr_in sender{};
  socklen_t senderSize = sizeof sender;
  ssize_t received =
      recvfrom(sock.fd(), buffer, sizeof buffer - 1, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
  if (received < 0) {
    Log(Level::Error, "unable to recvfrom");
    return nullptr;
  }
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &sender.sin_addr, dotted, sizeof dotted);
  Log(Level::Debug, "Scan found client %s", dotted);

  TivoDeviceRef device = ParseDevice(std::string_view(buffer, static_cast<size_t>(received)));
  device->address = dotted;
  return device;
}
