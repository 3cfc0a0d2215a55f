// TiVoConnect discovery: announces this server with UDP broadcast beacons on port 2190
// (once at start-up, once at service start, then every 30 seconds), listens for the
// beacons of other peers during a device scan, and swaps beacons with one peer over TCP.
//
// Threads: setTervanePrefs, Announce, StartAnnouncing, StopAnnouncing and SendBeacon run on
// the beacon's run loop thread (the main loop), which also runs the timer. Scan and
// ExchangeBeacons may run on any thread, several at once: each uses sockets of its own.
// NewBeacon and the beacon texts read the preferences under their own lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "os/runloop/runloop.h"
#include "prefs/TivoDevice.h"

class TervanePrefs;

class Beacon {
 public:
  // UDP port of the beacons and TCP port of the beacon exchange.
  static constexpr uint16_t kBeaconPort = 2190;
  static constexpr std::chrono::seconds kTimerInterval{30};
  // Bound on the exchange's connect, and on the whole wait for the peer's reply.
  static constexpr std::chrono::seconds kExchangeLimit{5};
  // Longest beacon texts: a 512-byte and a 1024-byte buffer with a terminating zero.
  static constexpr size_t kBroadcastLimit = 511;
  static constexpr size_t kConnectedLimit = 1023;

  // The timer runs on `loop`; production uses the main run loop.
  explicit Beacon(os::RunLoop& loop = os::RunLoop::Main());
  // Cancels the timer. Destroy on the loop's thread, or once the loop has stopped.
  ~Beacon();
  Beacon(const Beacon&) = delete;
  Beacon& operator=(const Beacon&) = delete;

  // Not owned; called once, before any other operation.
  void setTervanePrefs(TervanePrefs* value) { prefs = value; }

  // Test seams, called before any other operation: the beacon port (UDP and TCP), the
  // timer interval, and the exchange's connect and reply limit.
  void setPort(uint16_t value) { port_ = value; }
  void setTimerInterval(os::RunLoop::Duration value) { interval_ = value; }
  void setExchangeLimit(std::chrono::milliseconds value) { exchangeLimit_ = value; }

  // Sends one broadcast beacon, and once more if that failed. Its services line carries
  // the port setting of now.
  void Announce();
  // Announces at once, then every timer interval until StopAnnouncing. A running timer is
  // cancelled first, so only the newest one runs.
  void StartAnnouncing();
  // Cancels the timer; does nothing when none runs.
  void StopAnnouncing();
  // Sends the broadcast beacon as one datagram to the broadcast address setting. False
  // when no socket, an unresolvable address, a text over kBroadcastLimit (error line; never
  // sent truncated) or a short send (error line).
  bool SendBeacon();
  // The broadcasts that failed since the last one sent; any thread.
  int FailedSendsInARow() const { return failedSends_; }

  // The seven beacon lines with `method` ("broadcast" or "connected"), read from the
  // preferences at each call.
  std::vector<std::string> NewBeacon(const std::string& method);
  // The broadcast beacon text: NewBeacon("broadcast") joined by line feeds. Never cut
  // to its limit; the senders refuse an overlong text.
  std::string BroadcastBeaconText();
  // The connected beacon text: NewBeacon("connected") with the services line naming port 0.
  std::string ConnectedBeaconText();
  // A record from a received beacon text (bytes up to the first zero byte); never null.
  // Valid UTF-8 is kept as it is; any other byte is read as Latin-1. address and mak
  // stay unset.
  static TivoDeviceRef ParseDevice(std::string_view received);

  // Waits up to `timeout` whole seconds for one datagram on the beacon port and parses
  // it, with address set to its sender. Null when the port cannot be bound, nothing
  // arrives in time, `stop` is requested, or the receive fails. Opens and closes its own
  // socket.
  TivoDeviceRef Scan(int timeout, const std::stop_token& stop = {});
  // Swaps beacons with the peer at `address` (dotted address or host name) over TCP
  // on the beacon port: sends the connected beacon, reads the peer's, each behind a
  // 4-byte big-endian length. Null when the address does not resolve, the connected
  // beacon is over kConnectedLimit, or the connection cannot be made within the
  // exchange limit. A reply that ends early, times out or runs past kConnectedLimit is
  // parsed as far as it arrived. address stays unset. The connect, the sends and the
  // whole reply are each bounded by the exchange limit. Not tried at all (null, and
  // *skipped set) while another exchange with `address` is under way, or for
  // kExchangeBackOff after one that gave no identity: a TiVo whose port 2190 never
  // answers is not asked again on each of its requests, which would each wait out the
  // exchange limit, and one peer holds at most one exchange at a time.
  TivoDeviceRef ExchangeBeacons(const std::string& address, bool* skipped = nullptr);
  static constexpr std::chrono::minutes kExchangeBackOff{10};
  // The peer's side of the exchange as read from the connected socket `fd`: a 4-byte
  // big-endian length, then that many bytes (at most kConnectedLimit), all within
  // `limit`. What arrived in time, empty when not even the length did.
  static std::string ReceiveConnectedBeacon(int fd, std::chrono::milliseconds limit);

 private:
  // ExchangeBeacons without the memory of failures.
  TivoDeviceRef ExchangeWith(const std::string& address);
  // False, with an error line, when `text` is longer than `limit`.
  static bool FitsLimit(const std::string& text, size_t limit);

  // A send that failed: logged in words the first time, then once every
  // kFailuresPerSummary repeats, and once more when sending works again.
  void NoteSendFailure(const std::string& destination, int error);
  void NoteSendSuccess();

  TervanePrefs* prefs = nullptr;
  os::RunLoop& loop_;
  // In a row; written on the loop thread (or the caller's, before it runs), read anywhere.
  std::atomic<int> failedSends_ = 0;
  std::optional<os::RunLoop::TimerId> timer;  // the running timer; loop thread only
  uint16_t port_ = kBeaconPort;
  os::RunLoop::Duration interval_ = kTimerInterval;
  std::chrono::milliseconds exchangeLimit_ = kExchangeLimit;
  // When each address's last exchange failed; at most kMostFailedAddresses, so peers
  // cannot grow it without bound (when full it starts again).
  static constexpr size_t kMostFailedAddresses = 256;
  std::mutex failedMutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> failedAt_;  // under failedMutex_
  std::set<std::string> exchanging_;                                       // under failedMutex_
};
