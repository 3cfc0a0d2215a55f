/*
 * Tells whether an IPv4 address is loopback or in the subnet of one of this machine's interfaces.
 */
#include "os/net/LocalNetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace os::net {

bool IsOnLocalNetwork(const std::string& address) {
  in_addr wanted{};
  // IPv6 text and host names fail to parse and count as not local.
  if (inet_pton(AF_INET, address.c_str(), &wanted) != 1) return false;
  const uint32_t host = ntohl(wanted.s_addr);
  if ((host >> 24) == 127) return true;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return false;
  bool local = false;
  for (const ifaddrs* each = interfaces; each && !local; each = each->ifa_next) {
    if (!each->ifa_addr || !each->ifa_netmask || each->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t own = ntohl(reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr.s_addr);
    const uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(each->ifa_netmask)->sin_addr.s_addr);
    local = mask != 0 && (own & mask) == (host & mask);
  }
  freeifaddrs(interfaces);
  return local;
}

}  // namespace os::net
