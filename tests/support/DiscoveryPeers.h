// Loopback peers for the discovery tests: a UDP listener that hears the beacons, a UDP
// sender that stands for a broadcasting TiVo, and a fake TiVo that answers the TCP
// beacon exchange. Also the fixture every discovery test starts from.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "discovery/Beacon.h"
#include "os/runloop/runloop.h"
#include "prefs/TervanePrefs.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"

namespace discovery_test {

using namespace std::chrono_literals;

constexpr const char* kServerName = "Test Phone";

// Preferences on a fresh device root with the server name kServerName, broadcasting to
// 127.255.255.255, and a beacon on a loop of the test's own (not running unless started).
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the beacon's loop on a thread until the test ends.
  void RunLoop();
  // Sets the server name so that the broadcast or connected beacon text is `bytes` long.
  void SetNameForBroadcastLength(size_t bytes);
  void SetNameForConnectedLength(size_t bytes);
  // How many captured lines at `level` start with `prefix`.
  size_t CountLines(os::Level level, const std::string& prefix) const;

  testing_support::TempDeviceRoot root;
  testing_support::LogCapture log;
  TervanePrefs prefs;
  os::RunLoop loop;
  Beacon beacon{loop};

 private:
  std::thread loopThread_;
};

// The fields of a device record in declared order, for whole-record comparisons.
using Fields = std::vector<std::optional<std::string>>;
Fields FieldsOf(const TivoDevice& device);

// The number of open descriptors of this process.
size_t OpenDescriptorCount();

// A port of the given socket type nothing listens on at this moment.
uint16_t FreePort(int type);

// Runs `work` on a thread of its own. A call still running after the guard is a wait
// without a bound: the test fails and the process ends, as the call cannot be abandoned.
TivoDeviceRef Bounded(std::function<TivoDeviceRef()> work, std::chrono::seconds guard = 30s);

// A UDP socket bound to every local address on a free port: hears the beacons sent to
// 127.255.255.255 or 127.0.0.1 on that port.
class UdpListener {
 public:
  UdpListener();
  ~UdpListener();
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;

  uint16_t port() const { return port_; }
  // The next datagram; nothing when none comes within the guard.
  std::optional<std::string> Receive(std::chrono::milliseconds guard = 10s);
  // Sends a marker datagram to itself and returns every datagram queued before it.
  std::vector<std::string> DatagramsBeforeMarker();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  int markers_ = 0;
};

// Sends `payload` to 127.0.0.1:`port` every few milliseconds until destroyed, so that a
// scan hears it whenever its socket is bound.
class BeaconSender {
 public:
  BeaconSender(uint16_t port, std::string payload);
  ~BeaconSender();
  BeaconSender(const BeaconSender&) = delete;
  BeaconSender& operator=(const BeaconSender&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// How the fake TiVo answers once it has read the exchange's beacon.
struct PeerScript {
  std::string reply;      // raw bytes, length field included
  size_t piece = 0;       // 0: one write; else writes of this many bytes, paused between
  bool holdOpen = false;  // keep the connection open until Finish instead of closing
};

// Listens on 127.0.0.1 and serves one beacon exchange on a thread of its own: reads the
// 4-byte length and the text that follows, then answers as scripted.
class FakeTivo {
 public:
  explicit FakeTivo(PeerScript script);
  ~FakeTivo();
  FakeTivo(const FakeTivo&) = delete;
  FakeTivo& operator=(const FakeTivo&) = delete;

  uint16_t port() const { return port_; }
  // Ends the connection and the listener; the getters below are settled afterwards.
  void Finish();
  int accepted() const { return accepted_; }
  const std::string& receivedLength() const { return receivedLength_; }
  const std::string& receivedText() const { return receivedText_; }

 private:
  void Serve();

  PeerScript script_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::promise<void> release_;
  std::shared_future<void> released_;
  std::atomic<int> accepted_{0};
  std::string receivedLength_;
  std::string receivedText_;
  std::thread thread_;
};

// A listener whose accept queue is full, so that a further connect is never answered.
class SaturatedListener {
 public:
  SaturatedListener();
  ~SaturatedListener();
  SaturatedListener(const SaturatedListener&) = delete;
  SaturatedListener& operator=(const SaturatedListener&) = delete;

  uint16_t port() const { return port_; }

 private:
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> clients_;
};

}  // namespace discovery_test
