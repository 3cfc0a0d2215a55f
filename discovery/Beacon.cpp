// The broadcaster: one datagram per beacon, on a socket opened for that beacon alone.
#include "discovery/Beacon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "discovery/AddressLookup.h"
#include "discovery/Socket.h"
#include "os/log/log.h"
#include "prefs/TervanePrefs.h"

using os::Level;
using os::Log;

Beacon::Beacon(os::RunLoop& loop) : loop_(loop) {}

Beacon::~Beacon() { StopAnnouncing(); }

void Beacon::Announce() {
  if (!SendBeacon()) SendBeacon();
}

void Beacon::StartAnnouncing() {
  Announce();
  // A second start without a stop would otherwise leave a timer nothing can cancel.
  StopAnnouncing();
  timer = loop_.ScheduleRepeating(interval_, [this] { Announce(); });
}

void Beacon::StopAnnouncing() {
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
    NoteSendFailure(prefs->GetNetworkBroadcast(), sent < 0 ? errno : EMSGSIZE);
    return false;
  }
  NoteSendSuccess();
  return true;
}

void Beacon::NoteSendFailure(const std::string& destination, int error) {
  // A beacon that cannot go out fails the same way every 30 seconds: one line says so in
  // words, then a summary now and then instead of a line each time.
  constexpr int kFailuresPerSummary = 20;
  ++failedSends_;
  if (failedSends_ == 1) {
    Log(Level::Error, "Beacons cannot be sent to %s: %s. Tervane keeps trying.", destination.c_str(),
        std::generic_category().message(error).c_str());
  } else if (failedSends_ % kFailuresPerSummary == 0) {
    Log(Level::Error, "Beacons still cannot be sent to %s (%d attempts so far): %s.", destination.c_str(),
        failedSends_.load(), std::generic_category().message(error).c_str());
  }
}

void Beacon::NoteSendSuccess() {
  if (failedSends_ > 0) Log(Level::Info, "Beacons are sent again, after %d failed attempts.", failedSends_.load());
  failedSends_ = 0;
}
