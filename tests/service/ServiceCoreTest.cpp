// Starting and stopping the service core: the states it reports, in order, and what each
// start serves.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "library/music/FolderMusicLibrary.h"
#include "service/ServiceCore.h"
#include "tests/music/Mp3Fixtures.h"
#include "tests/support/DiscoveryPeers.h"
#include "tests/support/Loopback.h"
#include "tivo/TextCodecs.h"

using namespace std::chrono_literals;
using discovery_test::DiscoveryTest;
using discovery_test::UdpListener;

namespace {

// There is no default case, so a compiler that checks enum switches can point at a state added
// later. A value outside the four reads as "?".
const char* NameOf(ServiceState state) {
  switch (state) {
    case ServiceState::kStopped:
      return "stopped";
    case ServiceState::kLoading:
      return "loading";
    case ServiceState::kServing:
      return "serving";
    case ServiceState::kStopping:
      return "stopping";
  }
  return "?";
}

// The states told, in order, as their names.
class Reports {
 public:
  // Reports can arrive while the test thread is polling Events(), so both take the lock.
  void Add(ServiceState state) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(NameOf(state));
  }
  // The copy is made under the lock, so a caller can compare it while more reports arrive.
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until `count` reports have arrived.
  bool WaitFor(size_t count) {
    // A thousand tries 10 ms apart give up after about ten seconds. The count runs from the first
    // report told, so a test that waited for 2 after a start waits for 4 after the stop. More
    // reports than asked for also pass, which is why the tests compare Events() as well.
    for (int i = 0; i < 1000; ++i) {
      if (Events().size() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// reports is declared after core and so destroyed before it, though the core's observer writes to
// it. TearDown therefore ends the core while both still exist.
class ServiceCoreTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    core.beacon().setPort(listener.port());
    // Port "0" asks the system for a free one, so a test learns the real number from core.port().
    // The observer is set before the loop runs, so that the first report is not missed.
    prefs.SetNetworkPort("0");
    core.Observe([this](ServiceState state) { reports.Add(state); });
    RunLoop();
  }
  // End goes through the loop, as Start and Stop do, so it comes before the base class's teardown,
  // while the loop can still run it.
  void TearDown() override {
    OnLoop([&] { core.End(); });
    DiscoveryTest::TearDown();
  }
  // Returns once the action has run, so an action can capture a test's locals by reference, and an
  // empty one waits for what was queued before it.
  void OnLoop(std::function<void()> action) { loop.PerformAndWait(std::move(action)); }

  UdpListener listener;
  ServiceCore core{prefs, loop};
  Reports reports;
};

TEST_F(ServiceCoreTest, StartThenStopTellsEachStateAndAnnounces) {
  OnLoop([&] { core.Start(); });
  // A start tells two states, loading and serving. The second has to be in before the state and
  // the port are read.
  ASSERT_TRUE(reports.WaitFor(2));
  EXPECT_EQ(core.state(), ServiceState::kServing);
  EXPECT_NE(core.port(), 0);
  EXPECT_TRUE(listener.Receive().has_value());  // the start's beacon

  OnLoop([&] { core.Stop(); });
  ASSERT_TRUE(reports.WaitFor(4));
  EXPECT_EQ(core.state(), ServiceState::kStopped);
  EXPECT_EQ(core.port(), 0);
  EXPECT_EQ(reports.Events(), (std::vector<std::string>{"loading", "serving", "stopping", "stopped"}));
  for (const char* line : {"Starting Service", "Service running", "Stopping Service", "Service stopped"}) {
    EXPECT_TRUE(log.Has(os::Level::Info, line)) << line;
  }
}

TEST_F(ServiceCoreTest, ASecondStartAfterAStopIsToldLikeTheFirst) {
  for (int round = 0; round < 2; ++round) {
    OnLoop([&] { core.Start(); });
    // Each round adds four reports: round 0 waits for 2 and then 4, round 1 for 6 and then 8.
    ASSERT_TRUE(reports.WaitFor(4 * round + 2));
    OnLoop([&] { core.Stop(); });
    ASSERT_TRUE(reports.WaitFor(4 * round + 4));
  }
  EXPECT_EQ(reports.Events(), (std::vector<std::string>{"loading", "serving", "stopping", "stopped", "loading",
                                                        "serving", "stopping", "stopped"}));
}

TEST_F(ServiceCoreTest, AStartWhileServingRestartsAndTellsOnlyTheNewRun) {
  OnLoop([&] { core.Start(); });
  ASSERT_TRUE(reports.WaitFor(2));
  // The first run ends here with no stopping or stopped told. WaitFor(4) would pass even with such
  // a report close behind, so an empty action runs before the exact comparison.
  OnLoop([&] { core.Start(); });
  ASSERT_TRUE(reports.WaitFor(4));
  OnLoop([] {});  // every report posted so far has been handled
  EXPECT_EQ(reports.Events(), (std::vector<std::string>{"loading", "serving", "loading", "serving"}));
  EXPECT_EQ(core.state(), ServiceState::kServing);
}

// With no run to end, stopped is told alone, without stopping before it. The empty action lets an
// unwanted second report show itself before the comparison.
TEST_F(ServiceCoreTest, AStopWithoutARunIsToldAtOnce) {
  OnLoop([&] { core.Stop(); });
  ASSERT_TRUE(reports.WaitFor(1));
  OnLoop([] {});
  EXPECT_EQ(reports.Events(), (std::vector<std::string>{"stopped"}));
}

TEST_F(ServiceCoreTest, PortInUseGivesTheErrorAndTheBeaconGoesOn) {
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address means every interface and port 0, so bind picks a free port and getsockname
  // reads back which one. Holding that port in the listening state makes the core's own bind to it
  // fail.
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  ASSERT_EQ(bind(holder, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof address;
  getsockname(holder, reinterpret_cast<struct sockaddr*>(&address), &length);
  prefs.SetNetworkPort(std::to_string(ntohs(address.sin_port)));

  OnLoop([&] { core.Start(); });
  ASSERT_TRUE(reports.WaitFor(2));
  EXPECT_EQ(reports.Events(), (std::vector<std::string>{"loading", "stopped"}));
  EXPECT_EQ(core.port(), 0);
  // The log, LastFailure() and Status() must all carry this sentence word for word, with the port
  // number filled in.
  const std::string reason = "Port " + std::to_string(ntohs(address.sin_port)) +
                             " is already in use by another program: stop that program, or choose another port in "
                             "Settings.";
  EXPECT_TRUE(log.Contains("bind error: " + reason));
  EXPECT_EQ(core.LastFailure(), reason);
  EXPECT_EQ(core.Status().failure, reason);
  EXPECT_FALSE(log.Contains("errno"));
  close(holder);
}

TEST_F(ServiceCoreTest, EachStartReloadsTheCatalogues) {
  // core.port() is read at each call, since each start may be given another port. Recurse=Yes is
  // there because the files lie in Mix, one level below Downloads.
  auto downloadsListing = [&] {
    return testing_support::HttpGet(static_cast<uint16_t>(core.port()),
                                    "/TiVoConnect?Command=QueryContainer&Container=" +
                                        percentEscape(prefs.GetMusicContainer()) + "/Downloads&Recurse=Yes");
  };
  testing_support::WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/Mix/first.mp3"),
                                 mp3_fixtures::SilentFrames(4));
  OnLoop([&] { core.Start(); });
  ASSERT_TRUE(reports.WaitFor(2));
  std::string before = downloadsListing();
  EXPECT_NE(before.find("first"), std::string::npos) << before;
  EXPECT_EQ(before.find("second"), std::string::npos);

  // Written while the first run still serves, so the file is in place before the second start
  // loads the catalogues.
  testing_support::WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/Mix/second.mp3"),
                                 mp3_fixtures::SilentFrames(4));
  OnLoop([&] { core.Stop(); });
  ASSERT_TRUE(reports.WaitFor(4));
  OnLoop([&] { core.Start(); });
  ASSERT_TRUE(reports.WaitFor(6));
  EXPECT_NE(downloadsListing().find("second"), std::string::npos);
}

// The core reads the file system it is given, not the process's: a device root of its own
// holds a download the process's root does not.
TEST_F(ServiceCoreTest, ItSharesTheFileSystemItIsGiven) {
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
  char pattern[] = "/tmp/tervane-other-root-XXXXXX";
  const std::string otherRoot = mkdtemp(pattern);
  {
    // Leaving this block destroys the core first, then the library, then the file system they
    // read, all before the directory itself is removed.
    os::fs::FileSystem files(otherRoot);
    ASSERT_TRUE(files.PrepareDeviceRoot());
    ASSERT_TRUE(
        files.WriteFileAtomically("/var/mobile/Library/Downloads/elsewhere.mp3", mp3_fixtures::SilentFrames(4), 0644));
    library::FolderMusicLibrary library(files);
    Reports told;  // outlives the core, which tells it until its end
    ServiceCore other(prefs, loop, files, library);
    other.Observe([&](ServiceState state) { told.Add(state); });
    OnLoop([&] { other.Start(); });
    ASSERT_TRUE(told.WaitFor(2));
    // No Recurse is needed here, as the file lies directly in Downloads.
    const std::string listing = testing_support::HttpGet(
        static_cast<uint16_t>(other.port()),
        "/TiVoConnect?Command=QueryContainer&Container=" + percentEscape(prefs.GetMusicContainer()) + "/Downloads");
    EXPECT_NE(listing.find("<Title>elsewhere.mp3</Title>"), std::string::npos) << listing;
    EXPECT_FALSE(os::fs::Stat("/var/mobile/Library/Downloads/elsewhere.mp3")) << "written to the process's root";
    OnLoop([&] { other.End(); });
    OnLoop([] {});  // the reports of the end are told before the core goes
  }
  std::filesystem::remove_all(otherRoot);
}

}  // namespace
