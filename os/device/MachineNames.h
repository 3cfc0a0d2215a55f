// The names a browser on the network may use for this machine: its host name (also
// with ".local", as Bonjour announces it) and the addresses of its interfaces, read
// afresh on each call so that an address the machine gets later counts too.
#pragma once

#include <string>
#include <vector>

namespace os::device {

struct MachineNames {
  std::vector<std::string> hostNames;  // "den-pc", "den-pc.local"
  std::vector<std::string> addresses;  // "192.168.1.20", "fe80::1" (no brackets), not loopback
  std::vector<std::string> loopback;   // "127.0.0.1", "::1", "localhost"
};

MachineNames ReadMachineNames();

}  // namespace os::device
