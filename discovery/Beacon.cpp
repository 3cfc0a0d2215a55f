// The broadcaster: one datagram per beacon, on a socket opened for that beacon alone.
#include "discovery/Beacon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "discovery/AddressLookup.h"
#include "discovery/Socket.h"
#include "platform/log/log.h"
#include "prefs/TervanePrefs.h"

using platform::Level;
using platform::Log;

Beacon::Beacon(platform::RunLoop& loop) : loop_(loop) {}

Beacon::~Beacon() { stop(); }

void Beacon::addService(const std::string&) {
  if (!SendBeacon()) SendBeacon();
}

void Beacon::start() {
  startWithTimer();
  // A second start without a stop would otherwise leave a timer nothing can cancel.
  stop();
  timer = loop_.ScheduleRepeating(interval_, [this] { startWithTimer(); });
}

void Beacon::startWithTimer() {
  Log(Level::Debug, "startWithTimer..");
  if (!SendBeacon()) SendBeacon();
}

void Beacon::stop() {
  if (!timer) return;
  loop_.CancelTimer(*timer);
  timer.reset();
}

bool Beacon::SendBeacon() {
  Log(Level::Debug, "Beacon SendBeacon.");
  discovery::Socket UDPSock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
  if (!UDPSock.valid()) return false;
  int on = 1;
  setsockopt(UDPSock.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

  std::optional<in_addr> broadcast = discovery::ResolveIPv4(prefs->GetNetworkBroadcast());
  if (!broadcast) return false;
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(port_);
  destination.sin_addr = *broadcast;

  std::string text = BroadcastBeaconText();
  if (!FitsLimit(text, kBroadcastLimit)) return false;

  ssize_t sent = sendto(UDPSock.fd(), text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                        sizeof destination);
  if (sent < static_cast<ssize_t>(text.size())) {
    Log(Level::Error, "unable to send all beacon data, nbytes = %d, errno = %d.", static_cast<int>(sent), errno);
    return false;
  }
  return true;
}
