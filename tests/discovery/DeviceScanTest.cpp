// The scan loop: its budget in whole seconds and the merge of what it hears.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "discovery/DeviceScan.h"
#include "tests/support/DiscoveryPeers.h"

namespace discovery_test {
namespace {

using os::Level;

struct Sighting {
  std::time_t second;  // seconds after the scan began
  const char* identity;
  const char* name;
};

// A network on a simulated clock: each wait hears the next sighting when it falls within
// the wait's time-out, and otherwise uses up the whole time-out.
class SimulatedNetwork {
 public:
  explicit SimulatedNetwork(std::vector<Sighting> sightings) : sightings_(std::move(sightings)) {}

  TivoDeviceRef Scan(int timeout) {
    waits.push_back(timeout);
    if (next_ < sightings_.size() && sightings_[next_].second <= now_ + timeout) {
      const Sighting& heard = sightings_[next_++];
      now_ = heard.second;
      auto device = std::make_shared<TivoDevice>();
      device->identity = heard.identity;
      device->machine_name = heard.name;
      device->address = "192.168.1.20";
      return device;
    }
    now_ += timeout;
    return nullptr;
  }
  std::time_t Now() const { return kStart + now_; }

  std::vector<int> waits;

 private:
  static constexpr std::time_t kStart = 1700000000;
  std::vector<Sighting> sightings_;
  size_t next_ = 0;
  std::time_t now_ = 0;
};

struct LoopCase {
  const char* name;
  std::vector<Sighting> sightings;
  std::vector<int> waits;            // the time-outs Scan was called with
  std::vector<std::string> devices;  // identities in the device list afterwards
};
void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }

class ScanLoopTest : public DiscoveryTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(ScanLoopTest, WaitsWithTheTimeLeftAndMergesWhatItHears) {
  SimulatedNetwork network(GetParam().sightings);
  DeviceScan scan([&](int timeout, const std::stop_token&) { return network.Scan(timeout); }, prefs,
                  [&] { return network.Now(); });
  scan.Run();

  EXPECT_EQ(network.waits, GetParam().waits);
  std::vector<std::string> identities;
  for (const TivoDevice& device : prefs.GetTivos()) identities.push_back(*device.identity);
  EXPECT_EQ(identities, GetParam().devices);
}

INSTANTIATE_TEST_SUITE_P(
    Networks, ScanLoopTest,
    ::testing::Values(LoopCase{"Silent", {}, {65}, {}},
                      LoopCase{"ThreeTivos",
                               {{5, "tsn-a", "Den"}, {20, "tsn-b", "Kitchen"}, {40, "tsn-c", "Bedroom"}},
                               {65, 60, 45, 25},
                               {"tsn-a", "tsn-b", "tsn-c"}},
                      LoopCase{"SameTivoTwice", {{3, "tsn-a", "Den"}, {10, "tsn-a", "Den"}}, {65, 62, 55}, {"tsn-a"}},
                      // Whole seconds: beacons within one second take nothing off the budget.
                      LoopCase{"SameSecond",
                               {{5, "tsn-a", "Den"}, {5, "tsn-b", "Kitchen"}, {5, "tsn-c", "Bedroom"}},
                               {65, 60, 60, 60},
                               {"tsn-a", "tsn-b", "tsn-c"}},
                      // A beacon that uses up the last of the budget ends the scan without another wait.
                      LoopCase{"BudgetRunsOut",
                               {{30, "tsn-a", "Den"}, {60, "tsn-b", "Kitchen"}, {65, "tsn-c", "Bedroom"}},
                               {65, 35, 5},
                               {"tsn-a", "tsn-b", "tsn-c"}}),
    [](const auto& info) { return std::string(info.param.name); });

class ScanClockTest : public DiscoveryTest {};

TEST_F(ScanClockTest, ClockSetBackDuringAWaitGivesNoExtraTime) {
  std::vector<std::time_t> clock{1000, 900, 900, 965};
  size_t reads = 0;
  std::vector<int> waits;
  DeviceScan scan(
      [&](int timeout, const std::stop_token&) -> TivoDeviceRef {
        waits.push_back(timeout);
        return waits.size() == 1 ? std::make_shared<TivoDevice>() : nullptr;
      },
      prefs, [&] { return clock.at(reads++); });
  scan.Run();
  EXPECT_EQ(waits, (std::vector<int>{65, 65}));
}

TEST_F(ScanClockTest, AStopRequestEndsTheScanAfterTheCurrentWait) {
  std::stop_source stop;
  int waits = 0;
  DeviceScan scan(
      [&](int, const std::stop_token&) -> TivoDeviceRef {
        if (++waits == 2) stop.request_stop();
        return std::make_shared<TivoDevice>();
      },
      prefs, [] { return std::time_t{1000}; });
  scan.Run(DeviceScan::kBudgetSeconds, stop.get_token());
  EXPECT_EQ(waits, 2);
}

TEST_F(ScanClockTest, AStopRequestWakesTheBeaconWait) {
  beacon.setPort(FreePort(SOCK_DGRAM));
  std::stop_source stop;
  // The request may come before the wait begins or during it; either way it ends it.
  std::thread stopper([&] { stop.request_stop(); });
  TivoDeviceRef heard = Bounded([&] { return beacon.Scan(3600, stop.get_token()); });
  stopper.join();
  EXPECT_EQ(heard, nullptr);
}

class DeviceScanTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    beacon.setPort(port);
  }
  std::vector<TivoDevice> Devices() { return prefs.GetTivos(); }

  uint16_t port = FreePort(SOCK_DGRAM);
};

// A TiVo broadcasting all through a short scan is in the list once, with its address.
TEST_F(DeviceScanTest, RepeatedBeaconsOfOneTivoMergeIntoOneDevice) {
  {
    BeaconSender tivo(port, "tivoconnect=1\nmethod=broadcast\nidentity=tsn-1\nmachine=Den");
    Bounded([this] {
      DeviceScan(beacon, prefs).Run(2);
      return TivoDeviceRef();
    });
  }
  EXPECT_GE(CountLines(Level::Debug, "Scan found client 127.0.0.1"), 2u);
  std::vector<TivoDevice> devices = Devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].identity, "tsn-1");
  EXPECT_EQ(devices[0].machine_name, "Den");
  EXPECT_EQ(devices[0].address, "127.0.0.1");
}

TEST_F(DeviceScanTest, SecondScanEndsAtOnceWhileThePortIsTaken) {
  int running = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ASSERT_EQ(bind(running, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  Bounded([this] {
    DeviceScan(beacon, prefs).Run();
    return TivoDeviceRef();
  });
  EXPECT_EQ(CountLines(Level::Error, "Unable to bind on 2190"), 1u);
  EXPECT_TRUE(Devices().empty());
  close(running);
}

}  // namespace
}  // namespace discovery_test
