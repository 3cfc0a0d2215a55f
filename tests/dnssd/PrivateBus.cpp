// Linked into the DNS-SD tests: before they run, the process moves into a network and a
// mount namespace of its own, with a veth pair (Avahi ignores loopback) and private
// /run/dbus and /run/avahi-daemon, so the message bus and Avahi daemon the tests start
// are theirs alone and announce nothing beyond the pair.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Fail(const char* step) {
  std::fprintf(stderr, "cannot set up the private bus (%s: %s); run the tests as root, through scripts/netns-run\n",
               step, std::strerror(errno));
  return false;
}

bool PrivateFolder(const char* path) {
  if (mkdir(path, 0755) != 0 && errno != EEXIST) return Fail(path);
  if (mount("tmpfs", path, "tmpfs", 0, "mode=0755") != 0) return Fail(path);
  return true;
}

class PrivateBus : public ::testing::Environment {
 public:
  void SetUp() override {
    bool ready = unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 || Fail("unshare");
    ready = ready && (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 || Fail("private mounts"));
    ready = ready && PrivateFolder("/run/dbus") && PrivateFolder("/run/avahi-daemon");
    ready = ready && (std::system("ip link set lo up && ip link add v0 type veth peer name v1 && "
                                  "ip addr add 10.77.0.1/24 dev v0 && ip link set v0 up multicast on && "
                                  "ip link set v1 up multicast on") == 0 ||
                      Fail("veth pair"));
    if (!ready) std::exit(2);
    // The bus of this namespace, for the daemons, the tools and the code under test alike
    // (netns-run points everything else at no bus, so no other test reaches the host's).
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket", 1);
  }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new PrivateBus);

}  // namespace
