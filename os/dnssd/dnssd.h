// DNS-SD (Bonjour) service announcement through the system's Avahi daemon, which answers
// the multicast DNS queries on the network for us.
//
// A Publisher announces a set of services while it is told to. When no daemon runs it
// logs that once and announces as soon as one starts; when the daemon restarts it
// connects again and announces anew; when a name is taken on the network it takes the
// alternative name Avahi offers ("Name #2") and logs it. All operations are thread-safe;
// Avahi's callbacks run on the publisher's own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os::dnssd {

struct Service {
  std::string name;  // the instance name people see
  std::string type;  // "_tivo-music._tcp"
  uint16_t port = 0;
  std::vector<std::string> txt;  // "key=value" records
};

class Publisher {
 public:
  Publisher();
  // Withdraws whatever is announced.
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // Announces exactly `services`, in place of what was announced before. A service
  // whose name or records DNS-SD cannot carry is logged and left out.
  void Publish(std::vector<Service> services);
  // Withdraws every service; nothing is announced until the next Publish.
  void Withdraw();

  // How the announcement stands now.
  enum class Health {
    kOff,         // nothing to announce (withdrawn, or never published)
    kAnnouncing,  // the daemon is registering the services
    kAnnounced,   // every service is on the network
    kNoDaemon,    // waiting for an Avahi daemon (or the message bus) to be there
    kFailed,      // the daemon refused a service (the log says why)
  };
  Health health() const;

  // The valid DNS-SD instance name for `name`: bytes that are not UTF-8 read as Latin-1,
  // control characters dropped, cut to 63 bytes on a character boundary. Empty when
  // nothing is left.
  static std::string InstanceName(const std::string& name);

  // Defined by the implementation, whose Avahi callbacks reach it.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace os::dnssd
