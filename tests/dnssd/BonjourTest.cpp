// The Bonjour announcement end to end: the sharing service with a real D-Bus and Avahi
// daemon of the test's own, checked with avahi-browse as a TiVo on the network would see
// it: both shares with their records while sharing runs, gone when it stops, back after
// the daemon restarts, under Avahi's alternative when the name is taken, and a clear line
// (with the server still answering) when no daemon runs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "os/dnssd/dnssd.h"
#include "service/ServiceCore.h"
#include "tests/support/DiscoveryPeers.h"
#include "tests/support/Loopback.h"
#include "tests/support/TervaneProcess.h"

using namespace std::chrono_literals;
using testing_support::TervaneProcess;

namespace {

constexpr const char* kAvahiConfig = "/run/avahi-daemon/test.conf";

// A name as avahi-browse -p prints it: letters, digits, "-" and "_" as they are, "." and
// "\" after a backslash, every other byte as \DDD.
std::string Printed(const std::string& name) {
  std::string out;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_') {
      out += c;
    } else if (c == '.' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\%03u", byte);
      out += code;
    }
  }
  return out;
}

class BonjourTest : public discovery_test::DiscoveryTest {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    port = discovery_test::FreePort(SOCK_STREAM);
    prefs.SetNetworkPort(std::to_string(port));
    // Left by a daemon of an earlier test of this program.
    unlink("/run/dbus/system_bus_socket");
    unlink("/run/avahi-daemon/pid");
    testing_support::WriteHostFile(kAvahiConfig,
                                   "[server]\nhost-name=tervane-test\nuse-ipv4=yes\nuse-ipv6=no\n"
                                   "allow-interfaces=v0\n[wide-area]\nenable-wide-area=no\n"
                                   "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
    RunLoop();
  }
  void TearDown() override {
    OnLoop([&] { service.End(); });
    DiscoveryTest::TearDown();
  }
  void OnLoop(std::function<void()> action) { loop.PerformAndWait(std::move(action)); }

  void StartBus() {
    bus = std::make_unique<TervaneProcess>(
        "/usr/bin/dbus-daemon", std::vector<std::string>{"--config-file=/usr/share/dbus-1/system.conf", "--nofork",
                                                         "--nopidfile", "--print-address"});
    ASSERT_TRUE(bus->WaitForLog("unix:path=")) << bus->Log();
  }
  void StartAvahi() {
    avahi = std::make_unique<TervaneProcess>(
        "/usr/sbin/avahi-daemon",
        std::vector<std::string>{"--no-drop-root", "--no-chroot", "--no-rlimits", "-f", kAvahiConfig});
    ASSERT_TRUE(avahi->WaitForLog("Server startup complete")) << avahi->Log();
  }
  // avahi-browse resolving every service of `type` as it comes and goes.
  static std::unique_ptr<TervaneProcess> Browse(const std::string& type) {
    return std::make_unique<TervaneProcess>("/usr/bin/avahi-browse", std::vector<std::string>{"-rp", type});
  }
  // The start of the line avahi-browse prints when the service is resolved ("=") or
  // removed ("-").
  std::string Line(char event, const std::string& name, const std::string& type) const {
    std::string line = std::string(1, event) + ";v0;IPv4;" + Printed(name) + ";" + type + ";local";
    if (event == '=') line += ";tervane-test.local;10.77.0.1;" + std::to_string(port) + ";";
    return line;
  }
  // Waits until the captured log holds `fragment`.
  bool Logged(const std::string& fragment) {
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      if (log.Contains(fragment)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  uint16_t port = 0;
  std::unique_ptr<TervaneProcess> bus;
  std::unique_ptr<TervaneProcess> avahi;
  ServiceCore service{prefs, loop};
};

TEST_F(BonjourTest, BothSharesAnnouncedWhileSharingRunsAndWithdrawnOnStop) {
  StartBus();
  StartAvahi();
  auto photos = Browse("_tivo-photos._tcp");
  auto music = Browse("_tivo-music._tcp");
  OnLoop([&] { service.Start(); });
  const std::string identity = "\"tsn=" + prefs.GetGUID() + "\"";
  struct Share {
    TervaneProcess& browse;
    std::string name;
    const char* type;
    std::string path;
  };
  const Share shares[] = {
      {*photos, prefs.GetPhotosContainer(), "_tivo-photos._tcp",
       "\"path=/TiVoConnect?Command=QueryContainer&Container=Photos%20on%20Test%20Phone\""},
      {*music, prefs.GetMusicContainer(), "_tivo-music._tcp",
       "\"path=/TiVoConnect?Command=QueryContainer&Container=Music%20on%20Test%20Phone\""},
  };
  for (const Share& share : shares) {
    const std::string resolved = Line('=', share.name, share.type);
    ASSERT_TRUE(share.browse.WaitForLog(resolved)) << share.browse.Log();
    std::string records = share.browse.Log().substr(share.browse.Log().find(resolved) + resolved.size());
    records = records.substr(0, records.find('\n'));
    EXPECT_NE(records.find(share.path), std::string::npos) << records;
    EXPECT_NE(records.find("\"protocol=http\""), std::string::npos) << records;
    EXPECT_NE(records.find(identity), std::string::npos) << records;
  }
  // The path is the one the root container lists, and it answers.
  EXPECT_NE(testing_support::HttpGet(port, "/TiVoConnect?Command=QueryContainer&Container=Photos%20on%20Test%20Phone")
                .find("<TiVoContainer>"),
            std::string::npos);

  OnLoop([&] { service.Stop(); });
  for (const Share& share : shares) {
    EXPECT_TRUE(share.browse.WaitForLog(Line('-', share.name, share.type))) << share.browse.Log();
  }
}

TEST_F(BonjourTest, AnnouncedAgainAfterTheDaemonRestarts) {
  StartBus();
  StartAvahi();
  OnLoop([&] { service.Start(); });
  const std::string resolved = Line('=', prefs.GetMusicContainer(), "_tivo-music._tcp");
  ASSERT_TRUE(Browse("_tivo-music._tcp")->WaitForLog(resolved));

  ASSERT_EQ(avahi->EndWith(SIGTERM), 0);
  ASSERT_TRUE(Logged("Bonjour: the Avahi daemon went away; announcing again when it is back"));
  StartAvahi();
  auto again = Browse("_tivo-music._tcp");
  EXPECT_TRUE(again->WaitForLog(resolved)) << again->Log();
}

TEST_F(BonjourTest, ATakenNameGivesAvahisAlternative) {
  StartBus();
  StartAvahi();
  const std::string name = prefs.GetPhotosContainer();
  TervaneProcess other("/usr/bin/avahi-publish",
                       std::vector<std::string>{"-s", name, "_tivo-photos._tcp", "1234", "protocol=http"});
  ASSERT_TRUE(other.WaitForLog("Established under name")) << other.Log();
  auto photos = Browse("_tivo-photos._tcp");
  OnLoop([&] { service.Start(); });
  EXPECT_TRUE(photos->WaitForLog(Line('=', name + " #2", "_tivo-photos._tcp"))) << photos->Log();
  EXPECT_TRUE(log.Contains("Bonjour: the name \"" + name + "\" is taken; announcing as \"" + name + " #2\""));
}

TEST_F(BonjourTest, WithoutADaemonOneLineThenAnnouncedWhenItStarts) {
  StartBus();
  OnLoop([&] { service.Start(); });
  ASSERT_TRUE(Logged("Bonjour: no Avahi daemon is running"));
  // The status says so too, until the shares are on the network.
  auto bonjourProblem = [&] {
    for (const std::string& problem : service.Status().findingProblems)
      if (problem.starts_with("Bonjour: no Avahi daemon is running")) return true;
    return false;
  };
  EXPECT_TRUE(bonjourProblem());
  // Sharing goes on: the server answers.
  EXPECT_NE(testing_support::HttpGet(port, "/TiVoConnect?Command=QueryContainer&Container=%2F").find("<TiVoContainer>"),
            std::string::npos);

  StartAvahi();
  auto photos = Browse("_tivo-photos._tcp");
  EXPECT_TRUE(photos->WaitForLog(Line('=', prefs.GetPhotosContainer(), "_tivo-photos._tcp"))) << photos->Log();
  ASSERT_TRUE(Logged("Bonjour: announced \"" + prefs.GetMusicContainer() + "\""));
  EXPECT_FALSE(bonjourProblem());
  size_t told = 0;
  for (const auto& line : log.Lines()) told += line.text.find("no Avahi daemon is running") != std::string::npos;
  EXPECT_EQ(told, 1u);
}

TEST_F(BonjourTest, ShareNamesOfAnyBytesAreAnnouncedOrSkipped) {
  StartBus();
  StartAvahi();
  // Dots and backslashes are escaped on the wire; a name of control characters only is
  // left out with a line, and the other share is still announced.
  const std::string odd = "Tom & Jerry's 1.5\\x";
  prefs.SetPhotosContainer(odd);
  prefs.SetMusicContainer("\x01\x02");
  auto photos = Browse("_tivo-photos._tcp");
  OnLoop([&] { service.Start(); });
  EXPECT_TRUE(photos->WaitForLog(Line('=', odd, "_tivo-photos._tcp") + "\"tsn=")) << photos->Log();
  // Its path escapes what would split the query, as the root container's Url does.
  EXPECT_NE(photos->Log().find("\"path=/TiVoConnect?Command=QueryContainer&Container=Tom%20%26%20Jerry's%201.5%5Cx\""),
            std::string::npos)
      << photos->Log();
  EXPECT_TRUE(Logged("cannot be announced: its name or records are too long or empty"));
}

struct NameCase {
  const char* name;
  std::string given;
  std::string announced;
};

TEST(BonjourInstanceName, IsAValidDnsLabel) {
  const NameCase cases[] = {
      {"kept as it is", "Photos on Den", "Photos on Den"},
      {"controls dropped",
       "A\tB\x7F"
       "C",
       "ABC"},
      {"Latin-1 read as such", "Caf\xE9", "Caf\xC3\xA9"},
      {"cut to 63 bytes", std::string(70, 'x'), std::string(63, 'x')},
      {"never inside a character", std::string(62, 'x') + "\xC3\xA9", std::string(62, 'x')},
      {"nothing left", "\x01\x02", ""},
  };
  for (const NameCase& c : cases) EXPECT_EQ(os::dnssd::Publisher::InstanceName(c.given), c.announced) << c.name;
}

}  // namespace
