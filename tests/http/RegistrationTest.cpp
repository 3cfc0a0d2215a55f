// Registration of the TiVo that sends a request: identity headers, the beacon exchange
// with a fake TiVo on loopback, and what ends up in the known devices.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "http/Connection.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/DiscoveryPeers.h"

using discovery_test::DiscoveryTest;
using discovery_test::FakeTivo;
using discovery_test::PeerScript;
using os::Level;

namespace {

// Puts the text behind its length as a four-byte integer in network byte order, so a text of 5
// bytes starts with 00 00 00 05. The length does not count its own four bytes.
std::string Framed(const std::string& text) {
  uint32_t length = htonl(static_cast<uint32_t>(text.size()));
  return std::string(reinterpret_cast<const char*>(&length), 4) + text;
}

// Its beacon names it as TiVos do: "tsn:" and the number its requests carry.
const std::string kTivoBeacon =
    "tivoconnect=1\nswversion=11.0k\nmethod=connected\nidentity=tsn:from-tcd\nmachine=Living Room\n"
    "services=TiVoMediaServer:0/http";

class RegistrationTest : public DiscoveryTest {
 protected:
  // Serves `headers` over a real loopback TCP connection, so the connection sees
  // 127.0.0.1: the reply as read until the server closes it (at most 30 s), then
  // `afterReply`, then the end of the connection's work.
  std::string Request(const std::string& headers, const std::function<void()>& afterReply = {}) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<struct sockaddr*>(&address), &length);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    struct timeval patience {
      30, 0
    };
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    EXPECT_EQ(connect(client, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
    int served = accept(listener, nullptr, nullptr);
    close(listener);

    Connection connection(served);
    connection.setTervanePrefs(&prefs);
    connection.setBeacon(&beacon);
    std::thread worker([&connection] { connection.Serve(); });
    std::string request = "GET / HTTP/1.0\r\n" + headers + "\r\n";
    send(client, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    ssize_t count;
    while ((count = recv(client, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(count));
    if (afterReply) afterReply();
    worker.join();
    close(client);
    return reply;
  }

  size_t DeviceCount() { return prefs.GetTivos().size(); }
};

// Sixteen bytes, the length the tests cut from the replies. The bare line feed sets it apart from
// the root container's reply, whose status line ends in CR LF.
const std::string kDefaultPageStart = "HTTP/1.0 200 OK\n";

// With both headers present TiVo_TCD_ID decides, not tsn. The beacon's tsn:from-tcd confirms it
// because the prefix and letter case do not count, yet the device keeps the header's spelling,
// FROM-TCD.
TEST_F(RegistrationTest, NewTivoIsExchangedWithAndStoredUnderTheHeaderIdentity) {
  FakeTivo tivo(PeerScript{Framed(kTivoBeacon)});
  beacon.setPort(tivo.port());
  std::string reply = Request("tsn: FROM-TSN\r\nTiVo_TCD_ID: FROM-TCD\r\n");
  tivo.Finish();
  EXPECT_EQ(reply.substr(0, 16), kDefaultPageStart);
  EXPECT_EQ(tivo.accepted(), 1);
  ASSERT_EQ(DeviceCount(), 1u);
  const TivoDevice device = prefs.GetTivos()[0];
  EXPECT_EQ(device.identity, "FROM-TCD");
  EXPECT_EQ(device.address, "127.0.0.1");
  EXPECT_EQ(device.machine_name, "Living Room");
  EXPECT_EQ(device.swversion, "11.0k");
  EXPECT_FALSE(device.platform.has_value());
  EXPECT_FALSE(device.mak.has_value());
  EXPECT_TRUE(prefs.IsDirty());  // so the device is stored at exit
  EXPECT_TRUE(log.Has(Level::Info, "adding tivo (Living Room) with identity FROM-TCD"));
  EXPECT_TRUE(log.Has(Level::Debug, "Successful connection with Living Room (127.0.0.1), identity FROM-TCD"));
}

// A peer that makes up identities in its requests has none of them recorded, and one
// address keeps one device however many identities it answers with.
TEST_F(RegistrationTest, OnlyTheIdentityABeaconConfirmsIsRecordedOnePerAddress) {
  // Each request of a new identity is one beacon exchange.
  auto requestAs = [&](const std::string& identity) {
    FakeTivo tivo(PeerScript{Framed(kTivoBeacon)});
    beacon.setPort(tivo.port());
    Request("tsn: " + identity + "\r\n");
    tivo.Finish();
  };
  requestAs("MADE-UP-1");
  requestAs("MADE-UP-2");
  EXPECT_EQ(DeviceCount(), 0u);
  EXPECT_TRUE(
      log.Contains("Not recording the client at 127.0.0.1: it calls itself MADE-UP-1, its beacon tsn:from-tcd"));
  requestAs("FROM-TCD");
  ASSERT_EQ(DeviceCount(), 1u);
  EXPECT_EQ(prefs.GetTivos()[0].identity, "FROM-TCD");

  // Another identity confirmed at the same address replaces it, unless it has a MAK.
  for (const bool withMak : {false, true}) {
    TervanePrefs fresh;
    TivoDevice first;
    first.identity = "FIRST";
    first.address = "10.0.0.5";
    if (withMak) first.mak = "1234567890";
    ASSERT_TRUE(fresh.AddNewTivoDevice(first));
    TivoDevice second;
    second.identity = "SECOND";
    second.address = "10.0.0.5";
    ASSERT_TRUE(fresh.AddNewTivoDevice(second));
    std::vector<TivoDevice> known = fresh.GetTivos();
    // Without a MAK, SECOND takes the place of FIRST and one device remains. With one, FIRST stays
    // but gives up its address, so the address still leads to a single device.
    ASSERT_EQ(known.size(), withMak ? 2u : 1u);
    EXPECT_EQ(known.back().identity, "SECOND");
    if (withMak) {
      EXPECT_FALSE(known.front().address.has_value());
    }
  }
}

TEST_F(RegistrationTest, IdentitiesCompareAsTivosWriteThem) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // One leading tsn: is dropped, and hyphens and letter case are ignored, so tsn:652-0001-TEST
  // equals 6520001TEST. Only one prefix goes: tsn:tsn:A is left with tsn:A, which is not A. An
  // identity with nothing left, as from tsn: alone, equals nothing, not even another empty one.
  const Case cases[] = {{"tsn:652-0001-TEST", "6520001TEST", true},
                        {"TSN:abc", "ABC", true},
                        {"abc", "abc", true},
                        {"tsn:652", "653", false},
                        {"", "", false},
                        {"tsn:", "", false},
                        {"tsn:A", "tsn:tsn:A", false}};
  for (const Case& c : cases) EXPECT_EQ(TervanePrefs::IsSameIdentity(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(RegistrationTest, KnownIdentityCausesNoExchangeAndNoLogLine) {
  auto known = std::make_shared<TivoDevice>();
  known->identity = "KNOWN";
  known->machine_name = "Den";
  prefs.AddTivoDevice(*known);
  FakeTivo tivo(PeerScript{Framed(kTivoBeacon)});
  beacon.setPort(tivo.port());
  Request("tsn: KNOWN\r\n");
  tivo.Finish();
  // The fake TiVo was listening during the request, so a count of zero means no connection was
  // tried, not that one failed.
  EXPECT_EQ(tivo.accepted(), 0);
  EXPECT_EQ(DeviceCount(), 1u);
  EXPECT_FALSE(log.Contains("exchange"));
  EXPECT_FALSE(log.Contains("adding tivo"));
}

TEST_F(RegistrationTest, NoIdentityHeaderMeansNoRegistration) {
  // Header names are matched with their exact case, so TSN and tivo_tcd_id count as no identity at
  // all.
  for (const char* headers : {"", "TSN: 123\r\n", "tivo_tcd_id: 123\r\n"}) {
    EXPECT_EQ(Request(headers).substr(0, 16), kDefaultPageStart);
    EXPECT_TRUE(log.Has(Level::Debug, "got a nil identity")) << headers;
  }
  EXPECT_EQ(DeviceCount(), 0u);
}

// A peer cannot grow or garble the known devices: identities of another form are served
// but neither exchanged with nor recorded.
TEST_F(RegistrationTest, AnImplausibleIdentityIsServedButNeverRecorded) {
  FakeTivo tivo(PeerScript{Framed(kTivoBeacon)});
  beacon.setPort(tivo.port());
  // One too long, then one each with a comma, a space, a control byte and bytes outside ASCII. A
  // single fake TiVo spans all five requests, so its count covers them together.
  for (const std::string& identity : {std::string(65, 'A'), std::string("a,b"), std::string("tsn 1"),
                                      std::string("x\x01y"), std::string("\xc3\xa9")}) {
    EXPECT_EQ(Request("tsn: " + identity + "\r\n").substr(0, 16), kDefaultPageStart) << identity;
  }
  tivo.Finish();
  EXPECT_EQ(tivo.accepted(), 0);
  EXPECT_EQ(DeviceCount(), 0u);
  EXPECT_TRUE(log.Contains("Ignoring a client identity of an unexpected form (65 bytes)"));
}

TEST_F(RegistrationTest, FailedExchangeIsLoggedAndTheRequestStillServed) {
  beacon.setPort(discovery_test::FreePort(SOCK_STREAM));
  EXPECT_EQ(Request("tsn: NEW\r\n").substr(0, 16), kDefaultPageStart);
  EXPECT_TRUE(log.Has(Level::Error, "Could not exchange beacons with the client."));
  EXPECT_EQ(DeviceCount(), 0u);
}

// The reply goes first: a new TiVo whose beacon exchange hangs has its page at once
// (here the exchange would wait a minute). An exchange that gave nothing is not tried
// again on the TiVo's next request, nor told of again.
TEST_F(RegistrationTest, TheReplyComesFirstAndAFailedExchangeIsNotRepeated) {
  FakeTivo silent(PeerScript{"", 0, true});  // takes our beacon, answers nothing, stays open
  beacon.setPort(silent.port());
  beacon.setExchangeLimit(std::chrono::seconds(60));
  // The page is in before the exchange has begun to wait; then the TiVo is left silent.
  auto exchangeWaits = [&] {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         silent.accepted() == 0 && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    silent.Finish();
  };
  EXPECT_EQ(Request("tsn: NEW\r\n", exchangeWaits).substr(0, 16), kDefaultPageStart);
  EXPECT_EQ(silent.accepted(), 1);
  EXPECT_EQ(DeviceCount(), 0u);
  const size_t told = log.Lines().size();

  FakeTivo answering(PeerScript{Framed(kTivoBeacon)});
  beacon.setPort(answering.port());
  EXPECT_EQ(Request("tsn: NEW\r\n").substr(0, 16), kDefaultPageStart);
  answering.Finish();
  EXPECT_EQ(answering.accepted(), 0) << "asked again";
  EXPECT_EQ(DeviceCount(), 0u);
  for (size_t i = told; i < log.Lines().size(); ++i)
    EXPECT_NE(log.Lines()[i].level, Level::Error) << log.Lines()[i].text;
}

TEST_F(RegistrationTest, WithoutAPeerAddressNothingIsExchanged) {
  // A socket pair has no IPv4 peer address.
  testing_support::RunConnection("GET / HTTP/1.0\r\ntsn: NEW\r\n\r\n", false, [&](Connection& connection) {
    connection.setTervanePrefs(&prefs);
    connection.setBeacon(&beacon);
  });
  EXPECT_TRUE(log.Has(Level::Error, "Could not exchange beacons with the client."));
  EXPECT_EQ(DeviceCount(), 0u);
}

TEST_F(RegistrationTest, TheSameNewTivoIsAddedOnce) {
  // Two first requests of a new TiVo may both have run the exchange.
  TivoDevice device;
  device.identity = "TWICE";
  device.machine_name = "Den";
  prefs.AddNewTivoDevice(device);
  prefs.AddNewTivoDevice(device);
  EXPECT_EQ(DeviceCount(), 1u);
  EXPECT_EQ(prefs.SeeTivo("TWICE")->machine_name, "Den");
  EXPECT_EQ(prefs.SeeTivo("OTHER"), std::nullopt);
}

}  // namespace
