#include "tests/support/DiscoveryPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "os/device/device.h"

namespace discovery_test {

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Turns a bind to port 0 into the actual port number, in host byte order.
uint16_t BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// A TCP listener on 127.0.0.1 and a free port.
int Listen(int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(fd, backlog), 0);
  return fd;
}

// Reads exactly `size` bytes unless the peer closes or fails first.
std::string ReadExactly(int fd, size_t size) {
  // A result shorter than size tells the caller that the peer closed, failed or hit the receive
  // timeout.
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    ssize_t n = recv(fd, bytes.data() + got, size - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

void DiscoveryTest::SetUp() {
  os::device::SetNameOverride(kServerName);
  prefs.LoadPreferences();
  prefs.SetNetworkBroadcast("127.255.255.255");
  beacon.setTervanePrefs(&prefs);
}

void DiscoveryTest::TearDown() {
  if (loopThread_.joinable()) {
    loop.PerformAndWait([this] { beacon.StopAnnouncing(); });
    loop.Quit();
    loopThread_.join();
  }
  os::device::SetNameOverride(std::nullopt);
}

void DiscoveryTest::RunLoop() {
  loopThread_ = std::thread([this] { loop.Run(); });
  // The loop is running once a posted task has run on it.
  loop.PerformAndWait([] {});
}

void DiscoveryTest::SetNameForBroadcastLength(size_t bytes) {
  // With the name emptied, the text's size is the fixed part, and the new name fills the rest: a
  // fixed part of 100 and a target of 512 give 412 letters. The target must not be below the fixed
  // part, as the subtraction is unsigned.
  prefs.SetName("");
  prefs.SetName(std::string(bytes - beacon.BroadcastBeaconText().size(), 'n'));
}

void DiscoveryTest::SetNameForConnectedLength(size_t bytes) {
  prefs.SetName("");
  prefs.SetName(std::string(bytes - beacon.ConnectedBeaconText().size(), 'n'));
}

size_t DiscoveryTest::CountLines(os::Level level, const std::string& prefix) const {
  size_t count = 0;
  for (const auto& line : log.Lines())
    if (line.level == level && line.text.starts_with(prefix)) ++count;
  return count;
}

Fields FieldsOf(const TivoDevice& device) {
  return {device.address,  device.swversion, device.identity, device.machine_name,
          device.platform, device.services,  device.mak};
}

// The count includes the descriptor that the directory walk itself opens, so compare two results
// rather than reading one as an absolute number.
size_t OpenDescriptorCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

uint16_t FreePort(int type) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  uint16_t port = BoundPort(fd);
  // Closed before returning so that the caller can bind the port itself.
  close(fd);
  return port;
}

TivoDeviceRef Bounded(std::function<TivoDeviceRef()> work, std::chrono::seconds guard) {
  std::packaged_task<TivoDeviceRef()> task(std::move(work));
  std::future<TivoDeviceRef> result = task.get_future();
  std::thread thread(std::move(task));
  // A stuck call cannot be cancelled and its thread cannot be joined, so the whole test process is
  // aborted. Flushing first matters because abort need not write out buffered output.
  if (result.wait_for(guard) != std::future_status::ready) {
    ADD_FAILURE() << "the call was still waiting after " << guard.count() << " s";
    std::fflush(stdout);
    std::abort();
  }
  thread.join();
  // Also rethrows an exception that the work threw on its thread.
  return result.get();
}

UdpListener::UdpListener() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  port_ = BoundPort(fd_);
}

UdpListener::~UdpListener() { close(fd_); }

std::optional<std::string> UdpListener::Receive(std::chrono::milliseconds guard) {
  pollfd ready{fd_, POLLIN, 0};
  // Both a timeout (0) and a poll error (-1) end up here. An empty datagram is different: it gives
  // an empty string.
  if (poll(&ready, 1, static_cast<int>(guard.count())) != 1) return std::nullopt;
  char buffer[65536];
  ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

std::vector<std::string> UdpListener::DatagramsBeforeMarker() {
  // The number makes each marker distinct, so one left over from an earlier call cannot end this
  // one. Whatever was queued ahead of the marker is returned, which proves absence without waiting
  // out a timeout.
  std::string marker = "marker " + std::to_string(++markers_);
  int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to = Loopback(port_);
  sendto(sender, marker.data(), marker.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  close(sender);
  std::vector<std::string> before;
  while (std::optional<std::string> datagram = Receive()) {
    if (*datagram == marker) return before;
    before.push_back(*datagram);
  }
  ADD_FAILURE() << "the marker datagram never arrived";
  return before;
}

BeaconSender::BeaconSender(uint16_t port, std::string payload)
    : thread_([this, port, payload = std::move(payload)] {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = Loopback(port);
        // Repeats every 5 ms, so a receiver that opens its socket late still gets a copy.
        while (!stop_) {
          sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
          std::this_thread::sleep_for(5ms);
        }
        close(fd);
      }) {}

BeaconSender::~BeaconSender() {
  stop_ = true;
  thread_.join();
}

FakeTivo::FakeTivo(PeerScript script) : script_(std::move(script)), released_(release_.get_future().share()) {
  // The socket listens before the thread starts, so a client may connect as soon as the
  // constructor returns.
  listenFd_ = Listen(4);
  port_ = BoundPort(listenFd_);
  thread_ = std::thread([this] { Serve(); });
}

FakeTivo::~FakeTivo() { Finish(); }

void FakeTivo::Finish() {
  // Makes a second call harmless, as the destructor calls this too and a promise can be set only
  // once.
  if (!thread_.joinable()) return;
  release_.set_value();
  // Wakes an accept that is still waiting.
  shutdown(listenFd_, SHUT_RDWR);
  thread_.join();
  // Closed after the join, so the descriptor number cannot be reused while Serve is still
  // accepting on it.
  close(listenFd_);
}

// Handles a single connection: reads a four-byte big-endian length and that much text, sends the
// scripted reply, then closes or holds the connection until Finish.
void FakeTivo::Serve() {
  int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ++accepted_;
  // A silent client ends a read after ten seconds, so Finish is not left joining forever.
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  receivedLength_ = ReadExactly(fd, 4);
  if (receivedLength_.size() == 4) {
    uint32_t length = 0;
    std::memcpy(&length, receivedLength_.data(), 4);
    receivedText_ = ReadExactly(fd, std::min<uint32_t>(ntohl(length), 65536));
  }
  const std::string& reply = script_.reply;
  // A piece of 0 sends the reply whole. A 10-byte reply with piece 4 goes out as 4, 4 and 2 bytes,
  // 5 ms apart.
  size_t piece = script_.piece ? script_.piece : reply.size();
  for (size_t at = 0; at < reply.size(); at += piece) {
    if (at > 0) std::this_thread::sleep_for(5ms);
    send(fd, reply.data() + at, std::min(piece, reply.size() - at), MSG_NOSIGNAL);
  }
  if (script_.holdOpen) released_.wait();
  close(fd);
}

SaturatedListener::SaturatedListener() {
  // Nothing ever accepts, so with the smallest backlog a few connections fill the queue.
  listenFd_ = Listen(0);
  port_ = BoundPort(listenFd_);
  sockaddr_in to = Loopback(port_);
  // Connect until one is left unanswered: the accept queue is then full.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Kept open until the destructor, so the connections go on occupying the queue.
    clients_.push_back(fd);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) continue;
    pollfd ready{fd, POLLOUT, 0};
    // No answer within 200 ms means the queue is full; any other result moves on to the next
    // attempt.
    if (poll(&ready, 1, 200) == 0) return;
  }
  ADD_FAILURE() << "the accept queue never filled";
}

SaturatedListener::~SaturatedListener() {
  for (int fd : clients_) close(fd);
  close(listenFd_);
}

}  // namespace discovery_test
