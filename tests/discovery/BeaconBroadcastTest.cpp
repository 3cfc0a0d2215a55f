// The broadcaster, heard by a UDP listener on loopback.
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/DiscoveryPeers.h"

namespace discovery_test {
namespace {

using os::Level;

constexpr const char* kSendFailure = "Beacons cannot be sent to ";

class BeaconBroadcastTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    beacon.setPort(listener.port());
  }
  std::string Expected(const std::string& port = "9032") {
    return "tivoconnect=1\nswversion=1\nmethod=broadcast\nidentity=" + prefs.GetGUID() +
           "\nmachine=Test Phone\nplatform=pc/iphone\nservices=TiVoMediaServer:" + port + "/http";
  }
  size_t Attempts() const { return CountLines(Level::Debug, "Beacon SendBeacon."); }

  UdpListener listener;
};

struct AnnounceCase {
  const char* name;
  const char* broadcast;
  size_t attempts;  // SendBeacon calls: a failure is retried once
  size_t datagrams;
  size_t failureLines;  // "Beacons cannot be sent" lines: the first failure only
};
void PrintTo(const AnnounceCase& c, std::ostream* out) { *out << c.name; }

class AnnounceTest : public BeaconBroadcastTest, public ::testing::WithParamInterface<AnnounceCase> {};

// The announcement at start-up: one datagram, and a second attempt only after a failure.
TEST_P(AnnounceTest, AnnounceSendsOneBeaconRetryingOnceOnFailure) {
  const AnnounceCase& c = GetParam();
  prefs.SetNetworkBroadcast(c.broadcast);
  beacon.Announce();

  EXPECT_EQ(Attempts(), c.attempts);
  EXPECT_EQ(CountLines(Level::Error, kSendFailure), c.failureLines);
  std::vector<std::string> heard;
  if (c.datagrams > 0) heard.push_back(listener.Receive().value_or("(none)"));
  for (const std::string& more : listener.DatagramsBeforeMarker()) heard.push_back(more);
  ASSERT_EQ(heard.size(), c.datagrams);
  for (const std::string& datagram : heard) EXPECT_EQ(datagram, Expected());
}

INSTANTIATE_TEST_SUITE_P(Addresses, AnnounceTest,
                         ::testing::Values(AnnounceCase{"LoopbackBroadcast", "127.255.255.255", 1, 1, 0},
                                           AnnounceCase{"HostName", "localhost", 1, 1, 0},
                                           // No route to the limited broadcast inside the test's network namespace.
                                           AnnounceCase{"SendFails", "255.255.255.255", 2, 0, 1},
                                           AnnounceCase{"Unresolvable", "no-such-host.invalid", 2, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure that repeats every 30 seconds: one line in words, a summary every twentieth
// attempt, and a line when beacons go out again.
TEST_F(BeaconBroadcastTest, RepeatedFailuresAreLoggedOnceThenSummarised) {
  prefs.SetNetworkBroadcast("255.255.255.255");  // no route inside the test's namespace
  for (int i = 0; i < 40; ++i) EXPECT_FALSE(beacon.SendBeacon());
  EXPECT_EQ(CountLines(Level::Error, "Beacons cannot be sent to 255.255.255.255: Network is unreachable."), 1u);
  EXPECT_EQ(CountLines(Level::Error, "Beacons still cannot be sent to 255.255.255.255"), 2u);
  EXPECT_FALSE(log.Contains("errno"));
  EXPECT_EQ(beacon.FailedSendsInARow(), 40);  // what the Share tab says
  prefs.SetNetworkBroadcast("127.0.0.1");
  ASSERT_TRUE(beacon.SendBeacon());
  EXPECT_EQ(beacon.FailedSendsInARow(), 0);
  EXPECT_TRUE(log.Has(Level::Info, "Beacons are sent again, after 40 failed attempts."));
  ASSERT_TRUE(beacon.SendBeacon());
  EXPECT_EQ(CountLines(Level::Info, "Beacons are sent again"), 1u);
}

TEST_F(BeaconBroadcastTest, SettingsChangesTakeEffectWithTheNextDatagram) {
  ASSERT_TRUE(beacon.SendBeacon());
  EXPECT_EQ(listener.Receive(), Expected());

  prefs.SetNetworkPort("8080");
  prefs.SetNetworkBroadcast("127.0.0.1");
  ASSERT_TRUE(beacon.SendBeacon());
  EXPECT_EQ(listener.Receive(), Expected("8080"));
}

struct LimitCase {
  size_t length;
  bool sent;
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.length << " bytes"; }

class BroadcastLimitTest : public BeaconBroadcastTest, public ::testing::WithParamInterface<LimitCase> {};

// A beacon over 511 bytes (a very long server name) is refused whole, never cut short.
TEST_P(BroadcastLimitTest, LongestBeaconIsSentWholeLongerNotAtAll) {
  SetNameForBroadcastLength(GetParam().length);
  std::string text = beacon.BroadcastBeaconText();
  ASSERT_EQ(text.size(), GetParam().length);

  EXPECT_EQ(beacon.SendBeacon(), GetParam().sent);
  std::vector<std::string> heard = listener.DatagramsBeforeMarker();
  if (GetParam().sent) {
    EXPECT_EQ(heard, std::vector<std::string>{text});
    EXPECT_EQ(CountLines(Level::Error, ""), 0u);
  } else {
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(log.Has(Level::Error, "beacon text of 512 bytes is over its limit of 511 bytes, not sent."));
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, BroadcastLimitTest, ::testing::Values(LimitCase{511, true}, LimitCase{512, false}),
                         [](const auto& info) { return std::to_string(info.param.length) + "Bytes"; });

TEST_F(BeaconBroadcastTest, StartSendsOneBeaconAtOnce) {
  beacon.setTimerInterval(std::chrono::hours(1));
  RunLoop();
  loop.PerformAndWait([this] { beacon.StartAnnouncing(); });

  EXPECT_EQ(listener.Receive(), Expected());
  EXPECT_TRUE(listener.DatagramsBeforeMarker().empty());
}

class TimerTest : public BeaconBroadcastTest, public ::testing::WithParamInterface<int> {};

// Ticks repeat while started; after stop none follow, also when start was called twice.
TEST_P(TimerTest, TicksRepeatUntilStop) {
  constexpr auto kInterval = std::chrono::milliseconds(20);
  beacon.setTimerInterval(kInterval);
  RunLoop();
  for (int i = 0; i < GetParam(); ++i) loop.PerformAndWait([this] { beacon.StartAnnouncing(); });

  for (int tick = 0; tick < 4; ++tick) EXPECT_EQ(listener.Receive(), Expected());
  loop.PerformAndWait([this] { beacon.StopAnnouncing(); });
  listener.DatagramsBeforeMarker();  // what was sent before the stop
  std::this_thread::sleep_for(10 * kInterval);
  EXPECT_TRUE(listener.DatagramsBeforeMarker().empty());
}

INSTANTIATE_TEST_SUITE_P(Starts, TimerTest, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param) + "Starts"; });

TEST_F(BeaconBroadcastTest, FailingAddressDoesNotStopTheTimer) {
  prefs.SetNetworkBroadcast("no-such-host.invalid");
  beacon.setTimerInterval(std::chrono::milliseconds(20));
  RunLoop();
  loop.PerformAndWait([this] { beacon.StartAnnouncing(); });
  // Two failing attempts per tick.
  for (int wait = 0; wait < 2000 && Attempts() < 6; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(Attempts(), 6u);
  EXPECT_EQ(CountLines(Level::Error, ""), 0u);

  prefs.SetNetworkBroadcast("127.255.255.255");
  EXPECT_EQ(listener.Receive(), Expected());
}

}  // namespace
}  // namespace discovery_test
