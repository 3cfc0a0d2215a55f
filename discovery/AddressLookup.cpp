/*
 * Turns a name into an IPv4 address through getaddrinfo, which also accepts dotted addresses.
 */
#include "discovery/AddressLookup.h"

#include <netdb.h>
#include <sys/socket.h>

namespace discovery {

std::optional<in_addr> ResolveIPv4(const std::string& name) {
  addrinfo hints{};
  // Makes every result a sockaddr_in, as the cast below requires.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  in_addr address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return address;
}

}  // namespace discovery
