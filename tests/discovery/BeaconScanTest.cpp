// One wait of the scan: whatever datagram reaches the beacon port becomes a device.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "tests/support/DiscoveryPeers.h"

namespace discovery_test {
namespace {

using os::Level;
using std::nullopt;

class BeaconScanTest : public DiscoveryTest {
 protected:
  // The port member is initialised when the fixture is constructed, before SetUp runs, so it
  // already has its value here.
  void SetUp() override {
    DiscoveryTest::SetUp();
    beacon.setPort(port);
  }

  uint16_t port = FreePort(SOCK_DGRAM);
};

struct HeardCase {
  const char* name;
  std::string payload;
  Fields expected;  // address, swversion, identity, machine_name, platform, services, mak
};
void PrintTo(const HeardCase& c, std::ostream* out) { *out << c.name; }

class HeardTest : public BeaconScanTest, public ::testing::WithParamInterface<HeardCase> {};

// The sender starts before the scan has bound its port and repeats its datagram, so one sent too
// early is not the last chance. The scan returns at the first datagram it hears; the 10 seconds
// are an upper bound.
TEST_P(HeardTest, DatagramBecomesDeviceWithSenderAddress) {
  size_t descriptors = OpenDescriptorCount();
  // Declared outside the block so that the record outlives the sender. The sender is gone before
  // the descriptors are counted again.
  TivoDeviceRef device;
  {
    BeaconSender sender(port, GetParam().payload);
    device = Bounded([this] { return beacon.Scan(10); });
  }
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(FieldsOf(*device), GetParam().expected);
  EXPECT_TRUE(log.Has(Level::Debug, "Scan found client 127.0.0.1"));
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// The scan does not filter: an HTTP request still gives a device, with the address as its one
// field. The zero-byte payload passes its length of 26, since a plain literal would end at the
// zero and the identity line would never be sent. In the long datagram "machine=" takes 8 of the
// 511 bytes read, which leaves 503 letters.
INSTANTIATE_TEST_SUITE_P(
    Payloads, HeardTest,
    ::testing::Values(HeardCase{"TivoBeacon",
                                "tivoconnect=1\nswversion=9.3\nmethod=broadcast\nidentity=tsn-1\nmachine=Den"
                                "\nplatform=tcd/Series2\nservices=TiVoMediaServer:80/http",
                                {"127.0.0.1", "9.3", "tsn-1", "Den", "tcd/Series2", "TiVoMediaServer:80/http",
                                 nullopt}},
                      HeardCase{"NotABeacon",
                                "GET / HTTP/1.0\r\n\r\n",
                                {"127.0.0.1", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt}},
                      HeardCase{"ZeroByteEndsTheText",
                                std::string("machine=Den\0identity=tsn-2", 26),
                                {"127.0.0.1", nullopt, nullopt, "Den", nullopt, nullopt, nullopt}},
                      // Only the first 511 bytes of a datagram are read.
                      HeardCase{"LongDatagramIsCut",
                                "machine=" + std::string(600, 'm'),
                                {"127.0.0.1", nullopt, nullopt, std::string(503, 'm'), nullopt, nullopt, nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// This test takes a full second of real time, because nothing is sent that could end the wait
// sooner.
TEST_F(BeaconScanTest, SilenceEndsTheWaitWithNothing) {
  size_t descriptors = OpenDescriptorCount();
  EXPECT_EQ(beacon.Scan(1), nullptr);
  EXPECT_TRUE(log.Has(Level::Debug, "select timed out.."));
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// A second scan while one runs finds the port taken and ends at once.
TEST_F(BeaconScanTest, PortInUseEndsTheWaitWithNothing) {
  int running = socket(AF_INET, SOCK_DGRAM, 0);
  // Zero initialisation leaves the IP address at INADDR_ANY, so this socket holds the port on all
  // interfaces.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ASSERT_EQ(bind(running, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The occupying socket is already open and is closed after the comparison, so it is in both
  // counts.
  size_t descriptors = OpenDescriptorCount();

  // The bind fails before any waiting starts, so the 60 seconds are not used up.
  EXPECT_EQ(Bounded([this] { return beacon.Scan(60); }), nullptr);
  EXPECT_TRUE(log.Has(Level::Error, "Unable to bind on 2190"));
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  close(running);
}

}  // namespace
}  // namespace discovery_test
