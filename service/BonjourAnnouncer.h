// The DNS-SD (Bonjour) announcement of the two shares, for the TiVos that find media
// servers only that way: "_tivo-photos._tcp" and "_tivo-music._tcp" under the shares'
// names, at the HTTP port, with the share's QueryContainer path as the root container
// lists it and the server's identity. Announced while a run accepts connections.
#pragma once

#include <vector>

#include "os/dnssd/dnssd.h"

class TervanePrefs;

class BonjourAnnouncer {
 public:
  explicit BonjourAnnouncer(TervanePrefs& prefs) : prefs_(prefs) {}

  // Announces the shares as the settings name them now. Thread-safe.
  void Announce();
  // Withdraws them. Thread-safe.
  void Withdraw() { publisher_.Withdraw(); }
  // How the announcement stands. Thread-safe.
  os::dnssd::Publisher::Health health() const { return publisher_.health(); }

  // The services of the settings; none when the port is not a port number.
  static std::vector<os::dnssd::Service> ServicesOf(TervanePrefs& prefs);

 private:
  TervanePrefs& prefs_;
  os::dnssd::Publisher publisher_;
};
