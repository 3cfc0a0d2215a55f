// Which addresses are on this machine's networks: loopback, and the subnet of an interface,
// tried in a network namespace of the test's own where loopback also holds 10.77.0.1/24.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "os/net/LocalNetwork.h"

namespace {

// The kernel reads the address and the netmask from the same union inside ifreq, so filling
// ifr_addr serves both requests that MakeNetwork passes.
bool SetAddress(int fd, const char* name, unsigned long request, const char* dotted) {
  ifreq change{};
  std::strncpy(change.ifr_name, name, IFNAMSIZ - 1);
  auto* address = reinterpret_cast<sockaddr_in*>(&change.ifr_addr);
  address->sin_family = AF_INET;
  inet_pton(AF_INET, dotted, &address->sin_addr);
  return ioctl(fd, request, &change) == 0;
}

// In a child in a namespace of its own: loopback up, with 10.77.0.1/24 beside 127.0.0.1.
bool MakeNetwork() {
  // The new namespace starts with a loopback that is down and no other interface, so the machine's
  // real networks can't change the answers.
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq up{};
  std::strncpy(up.ifr_name, "lo", IFNAMSIZ - 1);
  bool made = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &up) == 0;
  up.ifr_flags = static_cast<short>(up.ifr_flags | IFF_UP);
  made = made && ioctl(fd, SIOCSIFFLAGS, &up) == 0 && SetAddress(fd, "lo:1", SIOCSIFADDR, "10.77.0.1") &&
         SetAddress(fd, "lo:1", SIOCSIFNETMASK, "255.255.255.0");
  close(fd);
  return made;
}

TEST(LocalNetworkTest, LoopbackAndTheSubnetsOfTheInterfacesOnly) {
  struct Case {
    const char* address;
    bool local;
  };
  const Case cases[] = {
      {"127.0.0.1", true},  {"127.8.9.10", true}, {"10.77.0.1", true},   {"10.77.0.254", true},
      {"10.77.1.5", false}, {"10.76.0.5", false}, {"192.0.2.7", false},  {"8.8.8.8", false},
      {"den-tivo", false},  {"", false},          {"10.77.0.5x", false}, {"::1", false},
  };
  // unshare changes the calling process, so a child does it and the other tests keep their
  // network. A failed EXPECT in the child would not reach the parent's results, so the exit status
  // carries the outcome: 0 for all as expected, 1 for a wrong answer, 2 for no network.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!MakeNetwork()) _exit(2);
    int wrong = 0;
    for (const Case& c : cases) wrong += os::net::IsOnLocalNetwork(c.address) != c.local;
    _exit(wrong == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 2) << "no network namespace could be made: run the tests through scripts/netns-run";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "an address was told wrongly";
}

}  // namespace
