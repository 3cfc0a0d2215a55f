// The screen's request guard and pairing over whatever a browser (or anything else) may
// send: Host, Origin, token and Cookie headers and a peer address, one per line. A
// change is allowed only with the token, and a cookie never pairs without a pairing.
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kit/screen/Pairing.h"
#include "kit/screen/RequestGuard.h"

namespace {

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (lines.size() < 5) {
    size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  lines.resize(5);
  return lines;
}

os::device::MachineNames Names() {
  os::device::MachineNames names;
  names.hostNames = {"den-pc", "den-pc.local"};
  names.addresses = {"10.0.0.5", "fe80::1"};
  names.loopback = {"localhost", "127.0.0.1", "::1"};
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::QuietLog();
  const std::vector<std::string> fields = Lines(fuzz_support::Bytes(data, size));
  const std::string& host = fields[0];
  const std::string& origin = fields[1];
  const std::string& token = fields[2];
  const std::string& cookie = fields[3];
  static const std::string kToken(64, 'a');
  for (const char* address : {"127.0.0.1", "0.0.0.0", "10.0.0.5", "::"}) {
    kit::screen::RequestGuard guard({address, 9033}, kToken, Names);
    const bool read = guard.AllowsRead(host);
    const bool change = guard.AllowsChange(host, origin, token);
    if (change && (!read || token != kToken)) __builtin_trap();
    guard.Where();
  }
  kit::screen::Pairing pairing;
  if (pairing.IsPaired(cookie)) __builtin_trap();
  std::optional<std::string> paired = pairing.Redeem(pairing.Code());
  if (!paired || !pairing.IsPaired(cookie + "; tervane_pairing=" + *paired)) __builtin_trap();
  if (pairing.Redeem(fields[4])) __builtin_trap();  // the code changed: no guess pairs
  kit::screen::Pairing::IsLoopbackPeer(fields[4]);
  return 0;
}
