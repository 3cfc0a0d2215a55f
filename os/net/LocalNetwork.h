// Whether an address lies on this machine's own networks: a TiVo is in the house, so an
// address elsewhere (one a forged beacon gave) is contacted only when a person asks.
#pragma once

#include <string>

namespace os::net {

// True for a dotted IPv4 address on loopback or inside the subnet of one of this machine's
// interfaces as they are now; false for anything else, a host name included.
bool IsOnLocalNetwork(const std::string& address);

}  // namespace os::net
