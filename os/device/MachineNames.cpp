/*
 * Collects the host name, then walks the interface list and files each IPv4 or IPv6 address, as
 * text, under loopback or addresses by the interface's own flag. A step that fails leaves its
 * entries out, and what was gathered before is still returned.
 */
#include "os/device/MachineNames.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>

namespace os::device {

MachineNames ReadMachineNames() {
  MachineNames names;
  names.loopback.emplace_back("localhost");
  std::array<char, 256> host{};
  // One byte is held back so the zeroed buffer stays terminated even when a long name is cut.
  if (gethostname(host.data(), host.size() - 1) == 0 && host[0] != '\0') {
    names.hostNames.emplace_back(host.data());
    names.hostNames.push_back(std::string(host.data()) + ".local");
  }
  struct ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return names;
  for (struct ifaddrs* item = interfaces; item; item = item->ifa_next) {
    // An interface can be listed without an address.
    if (!item->ifa_addr) continue;
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* address = nullptr;
    if (item->ifa_addr->sa_family == AF_INET) {
      address = &reinterpret_cast<const struct sockaddr_in*>(item->ifa_addr)->sin_addr;
    } else if (item->ifa_addr->sa_family == AF_INET6) {
      address = &reinterpret_cast<const struct sockaddr_in6*>(item->ifa_addr)->sin6_addr;
    } else {
      continue;
    }
    if (!inet_ntop(item->ifa_addr->sa_family, address, text.data(), text.size())) continue;
    ((item->ifa_flags & IFF_LOOPBACK) ? names.loopback : names.addresses).emplace_back(text.data());
  }
  freeifaddrs(interfaces);
  return names;
}

}  // namespace os::device
