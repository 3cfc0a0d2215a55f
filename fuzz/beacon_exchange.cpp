// A peer's side of the TCP beacon exchange: the length field and the text behind it, as
// read from a connected socket (here one end of a socket pair the input was written to).
#include <sys/socket.h>
#include <unistd.h>

#include "discovery/Beacon.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::QuietLog();
  if (size > 16384) return 0;  // more than the exchange ever reads
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  int buffer = 65536;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  if (write(pair[0], data, size) != static_cast<ssize_t>(size)) __builtin_trap();
  shutdown(pair[0], SHUT_WR);
  std::string reply = Beacon::ReceiveConnectedBeacon(pair[1], std::chrono::milliseconds(200));
  if (reply.size() > Beacon::kConnectedLimit) __builtin_trap();
  Beacon::ParseDevice(reply);
  close(pair[0]);
  close(pair[1]);
  return 0;
}
