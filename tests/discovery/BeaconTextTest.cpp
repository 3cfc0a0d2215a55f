// The beacon texts this server sends, and the records made from received ones.
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/DiscoveryPeers.h"

namespace discovery_test {
namespace {

using std::nullopt;

class BeaconTextTest : public DiscoveryTest {
 protected:
  std::string Identity() { return "identity=" + prefs.GetGUID(); }
};

// The lines are joined by newlines with none after the last. The services line is there although
// the log reports no services found; its port comes from the settings.
TEST_F(BeaconTextTest, BroadcastBeaconIsSevenLinesFromTheSettings) {
  EXPECT_EQ(beacon.BroadcastBeaconText(),
            "tivoconnect=1\nswversion=1\nmethod=broadcast\n" + Identity() +
                "\nmachine=Test Phone\nplatform=pc/iphone\nservices=TiVoMediaServer:9032/http");
  EXPECT_TRUE(log.Has(os::Level::Debug, "FormatBeacon, found no services"));
}

TEST_F(BeaconTextTest, SettingsChangesShowInTheNextBeacon) {
  prefs.SetNetworkPort("8080");
  // C3 A9 is one accented letter in UTF-8, and the beacon carries both bytes unchanged. The space
  // after the escape matters: a hex escape takes in every hex digit that follows, so a D placed
  // directly after A9 would become part of it.
  prefs.SetName("Caf\xC3\xA9 Den");
  EXPECT_EQ(beacon.NewBeacon("broadcast"),
            (std::vector<std::string>{"tivoconnect=1", "swversion=1", "method=broadcast", Identity(),
                                      "machine=Caf\xC3\xA9 Den", "platform=pc/iphone",
                                      "services=TiVoMediaServer:8080/http"}));
}

// NewBeacon puts the port setting in the services line even for the connected method. The zero
// appears only in the text from ConnectedBeaconText, so a caller that joins the lines itself would
// announce 8080.
TEST_F(BeaconTextTest, ConnectedBeaconNamesPortZeroWhateverThePortSetting) {
  prefs.SetNetworkPort("8080");
  std::vector<std::string> connected = beacon.NewBeacon("connected");
  EXPECT_EQ(connected.back(), "services=TiVoMediaServer:8080/http");
  EXPECT_EQ(beacon.ConnectedBeaconText(),
            "tivoconnect=1\nswversion=1\nmethod=connected\n" + Identity() +
                "\nmachine=Test Phone\nplatform=pc/iphone\nservices=TiVoMediaServer:0/http");
}

TEST_F(BeaconTextTest, OwnBroadcastBeaconParsesBack) {
  TivoDeviceRef device = Beacon::ParseDevice(beacon.BroadcastBeaconText());
  ASSERT_NE(device, nullptr);
  // The tivoconnect and method lines have no field in the record and are dropped. The address is
  // absent because the beacon text does not carry it; the scan fills it in from the sender of the
  // datagram.
  EXPECT_EQ(FieldsOf(*device),
            (Fields{nullopt, "1", prefs.GetGUID(), "Test Phone", "pc/iphone", "TiVoMediaServer:9032/http", nullopt}));
}

struct ParseCase {
  const char* name;
  std::string received;
  Fields expected;  // address, swversion, identity, machine_name, platform, services, mak
};
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

// ParseDevice is static and needs no settings or beacon object, so this suite does without the
// discovery fixture.
class ParseDeviceTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDeviceTest, FillsTheFieldsOfTheKnownLines) {
  TivoDeviceRef device = Beacon::ParseDevice(GetParam().received);
  // Parsing gives a record for any of these texts, the empty one included; what was not understood
  // shows only as absent fields.
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(FieldsOf(*device), GetParam().expected);
}

// Only a newline ends a line, so a carriage return stays in the value. A known name must start the
// line and be followed directly by the equals sign, which is why "platforms=E" sets nothing. A
// name with nothing after the equals sign sets an empty string, not nullopt. The zero-byte case
// gives its length, 12 + 1 + 14 = 27, to keep the hidden line in the input. Bytes that are not
// valid UTF-8 are converted from Latin-1: E9 becomes C3 A9 and FF becomes C3 BF.
INSTANTIATE_TEST_SUITE_P(
    Beacons, ParseDeviceTest,
    ::testing::Values(
        ParseCase{"TivoBeacon",
                  "tivoconnect=1\nswversion=11.0k-01-2-652\nmethod=broadcast\nidentity=6520001802"
                  "E2C2A\nmachine=Living Room\nplatform=tcd/Series3\nservices=TiVoMediaServer:"
                  "443/http",
                  {nullopt, "11.0k-01-2-652", "6520001802E2C2A", "Living Room", "tcd/Series3",
                   "TiVoMediaServer:443/http", nullopt}},
        ParseCase{"Empty", "", {nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt}},
        ParseCase{"LaterLineWins",
                  "machine=Den\nmachine=Kitchen",
                  {nullopt, nullopt, nullopt, "Kitchen", nullopt, nullopt, nullopt}},
        ParseCase{"EmptyValueIsSet", "machine=\n\nplatform=", {nullopt, nullopt, nullopt, "", "", nullopt, nullopt}},
        ParseCase{"CarriageReturnsStay",
                  "tivoconnect=1\r\nmachine=Den\r\nidentity=tsn\r\n",
                  {nullopt, nullopt, "tsn\r", "Den\r", nullopt, nullopt, nullopt}},
        ParseCase{"PrefixesAreExactAndCaseSensitive",
                  "Machine=A\nmachine =B\n identity=C\nIDENTITY=D\nplatforms=E",
                  {nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt}},
        ParseCase{"AddressAndMakAreNeverParsed",
                  "address=10.0.0.9\nmak=1234567890",
                  {nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt}},
        ParseCase{"EndsAtTheFirstZeroByte",
                  std::string("identity=tsn\0machine=Hidden", 27),
                  {nullopt, nullopt, "tsn", nullopt, nullopt, nullopt, nullopt}},
        ParseCase{
            "Utf8IsKept", "machine=Caf\xC3\xA9", {nullopt, nullopt, nullopt, "Caf\xC3\xA9", nullopt, nullopt, nullopt}},
        ParseCase{"OtherBytesReadAsLatin1",
                  "machine=Caf\xE9\nplatform=x\xFF",
                  {nullopt, nullopt, nullopt, "Caf\xC3\xA9", "x\xC3\xBF", nullopt, nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace discovery_test
