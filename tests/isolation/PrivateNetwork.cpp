// Linked into the test programs that start the real binary or bind the beacon port:
// before its tests run, the process moves into a network namespace of its own with only
// a loopback interface, so its beacons and fixed ports never meet another test's.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool BringLoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  struct ifreq request {};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

// Runs on the main thread before the first test (not when tests are only listed); the
// tests and every process they start inherit the namespace.
class PrivateNetwork : public ::testing::Environment {
 public:
  void SetUp() override {
    if (unshare(CLONE_NEWNET) == 0 && BringLoopbackUp()) return;
    std::fprintf(stderr,
                 "cannot enter a private network namespace (%s); run the tests as root, "
                 "through scripts/netns-run\n",
                 std::strerror(errno));
    std::exit(2);
  }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

}  // namespace
