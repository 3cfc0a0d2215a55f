// Name resolution for the beacon's destinations and exchange peers.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>

namespace discovery {

// The first IPv4 address of a dotted address or a host name; nothing when it does not
// resolve. Thread-safe (connection threads resolve while the main thread broadcasts).
std::optional<in_addr> ResolveIPv4(const std::string& name);

}  // namespace discovery
