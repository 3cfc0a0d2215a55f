// The TCP beacon exchange against a fake TiVo on loopback.
#include <sys/socket.h>

#include <ostream>
#include <string>

#include "tests/support/DiscoveryPeers.h"

namespace discovery_test {
namespace {

using os::Level;
using std::nullopt;

// Peers that hold the connection open or never answer the connect give the exchange no end of
// their own, so those cases run until this limit expires.
constexpr auto kLimit = std::chrono::milliseconds(200);
// Absent fields are nullopt, which is not the same as a field set to an empty string.
const Fields kNothing{nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt};

// Four bytes, highest first: 200 becomes 00 00 00 C8. The braces build the string from single
// characters, so zero bytes stay in it.
std::string LengthField(uint32_t length) {
  return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
          static_cast<char>(length)};
}

// The length counts the text alone, without its own four bytes.
std::string Framed(const std::string& text) { return LengthField(static_cast<uint32_t>(text.size())) + text; }

// A TiVo's beacon of exactly 200 bytes, its name filling what the other lines leave.
const std::string kTivoLines =
    "tivoconnect=1\nswversion=11.0k-01-2-652\nmethod=connected\nidentity=6520001802E2C2A\n"
    "platform=tcd/Series3\nservices=TiVoMediaServer:443/http\nmachine=";
// The fixed lines take 144 bytes, so the name is 56 letters long. A length of 200 has a low byte
// above 127, which would come out wrong if it were read as a signed char. This constant must stay
// below kTivoLines, because its initialiser reads that string's size.
const std::string kTivoName(200 - kTivoLines.size(), 'L');

class BeaconExchangeTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    beacon.setExchangeLimit(kLimit);
  }
  // Each peer listens on a port of its own, so the port is set anew before every exchange.
  TivoDeviceRef Exchange(uint16_t port, const std::string& address = "127.0.0.1") {
    beacon.setPort(port);
    return Bounded([this, address] { return beacon.ExchangeBeacons(address); });
  }
};

TEST_F(BeaconExchangeTest, SendsConnectedBeaconAfterItsLengthAndParsesTheReply) {
  prefs.SetNetworkPort("8080");
  // Bytes after the announced length are not part of the beacon.
  FakeTivo tivo({Framed(kTivoLines + kTivoName) + "\nidentity=trailing"});
  // The peer sends a second identity line straight after the 200 announced bytes. A later line
  // replaces an earlier one in parsing, so reading too far would show up as the identity
  // "trailing". The host name also takes the exchange through name lookup.
  TivoDeviceRef device = Exchange(tivo.port(), "localhost");
  tivo.Finish();

  // The port setting is 8080, yet the connected beacon gives port 0.
  std::string sent = "tivoconnect=1\nswversion=1\nmethod=connected\nidentity=" + prefs.GetGUID() +
                     "\nmachine=Test Phone\nplatform=pc/iphone\nservices=TiVoMediaServer:0/http";
  EXPECT_EQ(tivo.receivedLength(), LengthField(static_cast<uint32_t>(sent.size())));
  EXPECT_EQ(tivo.receivedText(), sent);
  ASSERT_NE(device, nullptr);
  // The address stays absent here: the exchange returns just what the reply's lines held, even
  // though the caller named the host.
  EXPECT_EQ(FieldsOf(*device), (Fields{nullopt, "11.0k-01-2-652", "6520001802E2C2A", kTivoName, "tcd/Series3",
                                       "TiVoMediaServer:443/http", nullopt}));
  EXPECT_TRUE(log.Has(Level::Debug, "get_name(), sent beacon (" + std::to_string(sent.size()) + ") of (" +
                                        std::to_string(sent.size()) + ")"));
  EXPECT_TRUE(log.Has(Level::Debug, "get_name(), beacon received " + kTivoName));
}

struct ReplyCase {
  const char* name;
  PeerScript script;
  Fields expected;  // address, swversion, identity, machine_name, platform, services, mak
};
// GoogleTest finds this overload through the namespace of ReplyCase and prints the case name in a
// failure, not the raw bytes of the script.
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class ReplyTest : public BeaconExchangeTest, public ::testing::WithParamInterface<ReplyCase> {};

// However the peer answers, the exchange returns what arrived, in bounded time, and
// leaves no descriptor open.
TEST_P(ReplyTest, RecordHoldsWhatArrived) {
  // Counted before the fake peer exists and compared after Finish, so a socket left open on either
  // side makes the counts differ.
  size_t descriptors = OpenDescriptorCount();
  FakeTivo tivo(GetParam().script);
  TivoDeviceRef device = Exchange(tivo.port());
  tivo.Finish();

  // Once the connection is made there is always a record, even when no byte came back. Null is
  // left for an exchange that failed to connect or refused to send.
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(FieldsOf(*device), GetParam().expected);
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(CountLines(Level::Error, ""), 0u);
}

// The text before the run of p's is 21 bytes long, so a read of 1023 bytes keeps 1002 of them. The
// identity line lies beyond that and must not show up in the record.
const std::string kOverlong = "machine=Big\nplatform=" + std::string(2000, 'p') + "\nidentity=past-the-limit";

// In the two cut-off cases 24 of the 100 announced bytes arrive, and the unfinished last line
// still counts, so the platform is "tc". A peer that closes ends the read at once, while one that
// holds the connection open ends it through the time limit; both give the same record. A length of
// all ones would be -1 as a signed number, and has to be treated as a very long text, not as an
// empty or failed one.
INSTANTIATE_TEST_SUITE_P(
    Peers, ReplyTest,
    ::testing::Values(ReplyCase{"ClosesWithoutSending", {}, kNothing},
                      ReplyCase{"SilentAndHeldOpen", {"", 0, true}, kNothing},
                      ReplyCase{"ClosesInsideLengthField", {LengthField(200).substr(0, 2)}, kNothing},
                      ReplyCase{"ClosesMidText",
                                {LengthField(100) + "machine=Half\nplatform=tc"},
                                {nullopt, nullopt, nullopt, "Half", "tc", nullopt, nullopt}},
                      ReplyCase{"StopsMidTextHeldOpen",
                                {LengthField(100) + "machine=Half\nplatform=tc", 0, true},
                                {nullopt, nullopt, nullopt, "Half", "tc", nullopt, nullopt}},
                      // Only the first 1023 bytes of a longer text are read.
                      ReplyCase{"LengthAllOnes",
                                {LengthField(0xFFFFFFFF) + kOverlong, 0, true},
                                {nullopt, nullopt, nullopt, "Big", std::string(1002, 'p'), nullopt, nullopt}},
                      ReplyCase{"LongerThanLimitThenCloses",
                                {Framed(kOverlong)},
                                {nullopt, nullopt, nullopt, "Big", std::string(1002, 'p'), nullopt, nullopt}},
                      ReplyCase{"DeliveredInPieces",
                                {Framed("machine=Slow\nidentity=tsn-9"), 3},
                                {nullopt, nullopt, "tsn-9", "Slow", nullopt, nullopt, nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  const char* address;
  bool listening;  // a listener on the port whose accept queue is full
  const char* line;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailureTest : public BeaconExchangeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, NothingComesBackAfterAnErrorLine) {
  // Declared in the test's own scope, so that the full listener keeps its port until the exchange
  // is over.
  std::optional<SaturatedListener> full;
  if (GetParam().listening) full.emplace();
  uint16_t port = full ? full->port() : FreePort(SOCK_STREAM);
  // Taken after the listener is set up, so its descriptors are in both counts.
  size_t descriptors = OpenDescriptorCount();

  EXPECT_EQ(Exchange(port, GetParam().address), nullptr);
  EXPECT_TRUE(log.Has(Level::Error, GetParam().line));
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// A refused connect and one that is never answered give the same line; the second gets there
// through the exchange limit. Names under .invalid are reserved and never resolve, so the last
// case does not depend on the network.
INSTANTIATE_TEST_SUITE_P(
    Peers, FailureTest,
    ::testing::Values(FailureCase{"NothingListens", "127.0.0.1", false, "connect() failed for beacon exchange."},
                      FailureCase{"ConnectNeverAnswered", "127.0.0.1", true, "connect() failed for beacon exchange."},
                      FailureCase{"Unresolvable", "no-such-host.invalid", false, "Unable to gethostbyname."}),
    [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
  size_t length;
  bool sent;
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.length << " bytes"; }

class ConnectedLimitTest : public BeaconExchangeTest, public ::testing::WithParamInterface<LimitCase> {};

// A connected beacon over 1023 bytes is refused whole: no connection, nothing back.
TEST_P(ConnectedLimitTest, LongestBeaconIsSentWholeLongerNotAtAll) {
  SetNameForConnectedLength(GetParam().length);
  std::string text = beacon.ConnectedBeaconText();
  // Makes sure the server name was padded to the intended length; otherwise the cases would not
  // sit on either side of the limit.
  ASSERT_EQ(text.size(), GetParam().length);
  FakeTivo tivo({Framed("machine=Den")});
  TivoDeviceRef device = Exchange(tivo.port());
  tivo.Finish();

  if (GetParam().sent) {
    EXPECT_EQ(tivo.receivedText(), text);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->machine_name, "Den");
  } else {
    EXPECT_EQ(device, nullptr);
    // The length is checked before connecting, so the peer never sees a connection, not even an
    // empty one.
    EXPECT_EQ(tivo.accepted(), 0);
    EXPECT_TRUE(log.Has(Level::Error, "beacon text of 1024 bytes is over its limit of 1023 bytes, not sent."));
  }
}

// The last length that fits and the first that does not. The expected error line spells out 1024,
// so another refused length would need its own text.
INSTANTIATE_TEST_SUITE_P(Lengths, ConnectedLimitTest, ::testing::Values(LimitCase{1023, true}, LimitCase{1024, false}),
                         [](const auto& info) { return std::to_string(info.param.length) + "Bytes"; });

}  // namespace
}  // namespace discovery_test
