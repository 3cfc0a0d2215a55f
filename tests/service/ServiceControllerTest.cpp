// Starting and stopping the service: what the screen is told, and when.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "service/ServiceController.h"
#include "service/SharingService.h"
#include "tests/music/Mp3Fixtures.h"
#include "tests/support/DiscoveryPeers.h"
#include "tests/support/Loopback.h"
#include "tivo/TextCodecs.h"

using namespace std::chrono_literals;
using discovery_test::DiscoveryTest;
using discovery_test::UdpListener;

namespace {

// Turns each report into a short string, kept in arrival order, so a test can compare a whole run
// with one list. The mutex lets reports arrive on one thread while the test reads on another.
// Nothing clears the list, so counts run over the whole test.
class RecordingDisplay : public ServiceDisplay {
 public:
  void ServiceStarting() override { Add("starting"); }
  void ServiceStartDecided(bool started) override { Add(started ? "running" : "error alert"); }
  void ServiceStopping() override { Add("stopping"); }
  void ServiceStopped() override { Add("stopped"); }

  // Hands back a copy made under the lock, so later reports can't change the list a caller is
  // checking.
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until `count` events have arrived.
  bool WaitFor(size_t count) {
    // Polls up to 1000 times with 10 ms sleeps, so a missing report fails after about ten seconds
    // instead of hanging. Extra events also satisfy the wait; only the exact list comparisons
    // catch those.
    for (int i = 0; i < 1000; ++i) {
      if (Events().size() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  void Add(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class ServiceControllerTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    // Points the beacon at the test's own listener, so a test can receive what a start announces.
    service.beacon().setPort(listener.port());
    // Port 0 lets the system pick a free port, so tests don't collide with a port already taken.
    prefs.SetNetworkPort("0");
    RunLoop();
  }
  void TearDown() override {
    // Runs even after a failed ASSERT or a test that leaves the service running, and ends the
    // service before the base fixture is torn down.
    OnLoop([&] { service.End(); });
    DiscoveryTest::TearDown();
  }
  void OnLoop(std::function<void()> action) { loop.PerformAndWait(std::move(action)); }

  // Members are built in this order and destroyed in reverse: the server reference needs the
  // service, and the controller needs both service and display.
  UdpListener listener;
  SharingService service{prefs, loop};
  TiVoHTTPServer& server = service.server();
  RecordingDisplay display;
  ServiceController controller{service, display, loop};
};

TEST_F(ServiceControllerTest, StartThenStopReportsEachStepAndAnnounces) {
  OnLoop([&] { controller.StartTivoService(); });
  ASSERT_TRUE(display.WaitFor(2));
  EXPECT_TRUE(server.isStarted());
  EXPECT_TRUE(listener.Receive().has_value());  // the start's beacon

  OnLoop([&] { controller.StopTivoService(); });
  ASSERT_TRUE(display.WaitFor(4));
  EXPECT_TRUE(server.isStopped());
  EXPECT_EQ(display.Events(), (std::vector<std::string>{"starting", "running", "stopping", "stopped"}));
  EXPECT_TRUE(log.Has(platform::Level::Debug, "starting tivo service.."));
  EXPECT_TRUE(log.Has(platform::Level::Debug, "stopping tivo service.."));
}

TEST_F(ServiceControllerTest, SecondStartAfterAStopIsReportedLikeTheFirst) {
  for (int round = 0; round < 2; ++round) {
    OnLoop([&] { controller.StartTivoService(); });
    // Events add up across rounds: the first waits for 2 and then 4, the second for 6 and then 8.
    ASSERT_TRUE(display.WaitFor(4 * round + 2));
    OnLoop([&] { controller.StopTivoService(); });
    ASSERT_TRUE(display.WaitFor(4 * round + 4));
  }
  EXPECT_EQ(display.Events(), (std::vector<std::string>{"starting", "running", "stopping", "stopped", "starting",
                                                        "running", "stopping", "stopped"}));
}

TEST_F(ServiceControllerTest, StartWhileRunningRestartsAndReportsOnlyTheNewRun) {
  OnLoop([&] { controller.StartTivoService(); });
  ASSERT_TRUE(display.WaitFor(2));
  OnLoop([&] { controller.StartTivoService(); });
  ASSERT_TRUE(display.WaitFor(4));
  // WaitFor(4) returns at the fourth event, so without this empty pass a late "stopped" from the
  // replaced run could slip past the comparison.
  OnLoop([] {});  // every report posted so far has been handled
  EXPECT_EQ(display.Events(), (std::vector<std::string>{"starting", "running", "starting", "running"}));
  EXPECT_TRUE(server.isStarted());
}

TEST_F(ServiceControllerTest, StopWithoutARunIsReportedAtOnce) {
  OnLoop([&] { controller.StopTivoService(); });
  ASSERT_TRUE(display.WaitFor(2));
  EXPECT_EQ(display.Events(), (std::vector<std::string>{"stopping", "stopped"}));
}

TEST_F(ServiceControllerTest, PortInUseGivesTheErrorAndTheBeaconGoesOn) {
  // Occupies a real port: the zeroed address has port 0, so bind picks a free one, and getsockname
  // reads back which. ntohs turns it into host order before it goes into the settings as text.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  ASSERT_EQ(bind(holder, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof address;
  getsockname(holder, reinterpret_cast<struct sockaddr*>(&address), &length);
  prefs.SetNetworkPort(std::to_string(ntohs(address.sin_port)));

  OnLoop([&] { controller.StartTivoService(); });
  ASSERT_TRUE(display.WaitFor(2));
  EXPECT_EQ(display.Events(), (std::vector<std::string>{"starting", "error alert"}));
  EXPECT_FALSE(server.isStarted());
  const std::string reason = "Port " + std::to_string(ntohs(address.sin_port)) +
                             " is already in use by another program: stop that program, or choose another port in "
                             "Settings.";
  // The log carries the reason behind a prefix, while StartFailure must return the bare sentence.
  EXPECT_TRUE(log.Contains("bind error: " + reason));
  EXPECT_EQ(controller.StartFailure(), reason);
  EXPECT_FALSE(log.Contains("errno"));
  close(holder);
}

TEST_F(ServiceControllerTest, EachStartReloadsTheCatalogues) {
  // Asks for the port on every call, because a restart on port 0 may land on a different one. The
  // request recurses because the files sit a level down, in Mix.
  auto downloadsListing = [&] {
    return testing_support::HttpGet(static_cast<uint16_t>(server.GetListeningPort()),
                                    "/TiVoConnect?Command=QueryContainer&Container=" +
                                        percentEscape(prefs.GetMusicContainer()) + "/Downloads&Recurse=Yes");
  };
  testing_support::WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/Mix/first.mp3"),
                                 mp3_fixtures::SilentFrames(4));
  OnLoop([&] { controller.StartTivoService(); });
  ASSERT_TRUE(display.WaitFor(2));
  std::string before = downloadsListing();
  EXPECT_NE(before.find("first"), std::string::npos) << before;
  // Sets the baseline: the second file isn't listed yet, so finding it later shows that the new
  // start picked it up.
  EXPECT_EQ(before.find("second"), std::string::npos);

  testing_support::WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/Mix/second.mp3"),
                                 mp3_fixtures::SilentFrames(4));
  OnLoop([&] { controller.StopTivoService(); });
  ASSERT_TRUE(display.WaitFor(4));
  OnLoop([&] { controller.StartTivoService(); });
  ASSERT_TRUE(display.WaitFor(6));
  EXPECT_NE(downloadsListing().find("second"), std::string::npos);
}

}  // namespace
