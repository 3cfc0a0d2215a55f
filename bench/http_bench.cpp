// HTTP server benchmarks over loopback TCP, one request per connection read to EOF as a
// TiVo does. Measured: the root container rate of an in-process server run at 1, 16 and
// 128 client threads against a minimal accept-reply-close loop sending a reply of the same
// size (the reference); the same loop with the system's largest accept backlog, and
// reading the head one byte per recv as the handler does; the server with its log at
// errors only. The targets take turns in short slices, so a changing machine load falls
// on all of them alike. After each level the process's threads and descriptors must be
// back at their idle counts. Each client thread connects from a loopback address of its
// own, as each TiVo is a host of its own. Then a new TiVo's first request, from an address
// of its own, which swaps beacons with a fake TiVo at that address, against a request from
// a known TiVo.
// A summary with the ratios follows the benchmark table.
// Run it inside a network namespace (scripts/run-benchmarks.sh via `make bench`).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "discovery/Beacon.h"
#include "http/TiVoHTTPServer.h"
#include "os/device/device.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "os/runloop/runloop.h"
#include "prefs/TervanePrefs.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kRootTarget = "/TiVoConnect?Command=QueryContainer&Container=%2F";
constexpr auto kWarmUp = 100ms;  // per target and level, not counted
constexpr auto kSlice = 500ms;
constexpr int kRounds = 4;
constexpr auto kSettleLimit = 5s;
constexpr int kLatencyIterations = 1000;
constexpr const char* kKnownIdentity = "6520000BENCH001";
const int kConcurrencies[] = {1, 16, 128};

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// ---------------------------------------------------------------------------------------
// Loopback sockets

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A listener on 127.0.0.1 (or `host`, host order) and a free port; exits the program when
// none can be made.
int Listen(int backlog, uint16_t& port, uint32_t host = INADDR_LOOPBACK) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  address.sin_addr.s_addr = htonl(host);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("loopback listener");
    std::exit(1);
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The identity the TiVo at the loopback address `host` (host order) goes by: the known
// TiVo at 127.0.0.1, each new one at an address of its own in 127.1.0.0/16.
std::string IdentityAt(uint32_t host) {
  return host == INADDR_LOOPBACK ? kKnownIdentity : "6520000NEW" + std::to_string(host & 0xffff);
}

// The address of the `n`th new TiVo (from 1), host order.
uint32_t NewTivoAddress(int n) { return (127u << 24) | (1u << 16) | static_cast<uint32_t>(n & 0xffff); }

// One request on a connection of its own, from `source` (host order), read to EOF;
// nothing when the connect, the send or a read fails.
std::optional<std::string> Fetch(uint16_t port, const std::string& request, uint32_t source = INADDR_LOOPBACK) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  sockaddr_in from = Loopback(0);
  from.sin_addr.s_addr = htonl(source);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !SendAll(fd, request)) {
    close(fd);
    return std::nullopt;
  }
  std::string reply;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(n));
  close(fd);
  if (n < 0) return std::nullopt;
  return reply;
}

std::string Request(const std::optional<std::string>& identity) {
  std::string request = std::string("GET ") + kRootTarget + " HTTP/1.0\r\n";
  if (identity) request += "tsn: " + *identity + "\r\n";
  return request + "\r\n";
}

// A root container reply: whole, status line first, document last. The date header makes
// the replies differ, but not in length.
bool IsRootReply(const std::optional<std::string>& reply, size_t expectedSize) {
  return reply && reply->size() == expectedSize && reply->starts_with("HTTP/1.0 200 OK\r\n") &&
         reply->ends_with("</TiVoContainer>\r\n");
}

// ---------------------------------------------------------------------------------------
// Process and namespace counts

struct Resources {
  size_t threads = 0;
  size_t fds = 0;
};

size_t Entries(const char* directory) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(directory)) ++count;
  return count;
}

Resources Current() { return {Entries("/proc/self/task"), Entries("/proc/self/fd")}; }

// The idle counts: the lowest seen over a short quiet spell, so that a thread or a
// connection that is just ending is not taken for part of the idle process.
Resources Idle() {
  Resources lowest = Current();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(1ms);
    Resources now = Current();
    lowest = {std::min(lowest.threads, now.threads), std::min(lowest.fds, now.fds)};
  }
  return lowest;
}

// Waits up to kSettleLimit for the counts to fall back to `idle`; the last counts seen.
Resources Settle(const Resources& idle, double& settleSeconds) {
  Clock::time_point start = Clock::now();
  Resources now = Current();
  while ((now.threads > idle.threads || now.fds > idle.fds) && Clock::now() - start < kSettleLimit) {
    std::this_thread::sleep_for(1ms);
    now = Current();
  }
  settleSeconds = Seconds(Clock::now() - start);
  return now;
}

// Connections the kernel dropped at a full accept queue, in this network namespace.
long long ListenDrops() {
  std::ifstream netstat("/proc/self/net/netstat");
  std::string names, values;
  while (std::getline(netstat, names) && std::getline(netstat, values)) {
    if (!names.starts_with("TcpExt:")) continue;
    std::istringstream name(names), value(values);
    std::string key, number;
    while (name >> key && value >> number)
      if (key == "ListenDrops") return std::stoll(number);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Peers

enum class HeadReads { kBuffered, kBytewise };

// The reference: one thread accepting, a detached thread per connection that reads the
// request head, writes a fixed reply and closes. With the server's accept backlog only
// the work per connection differs.
class ReferenceServer {
 public:
  ReferenceServer(std::string reply, int backlog, HeadReads reads)
      : reply_(std::move(reply)), bytewise_(reads == HeadReads::kBytewise) {
    listenFd_ = Listen(backlog, port_);
    thread_ = std::thread([this] { AcceptLoop(); });
  }
  // Stops accepting and waits for every connection thread to finish its reply.
  ~ReferenceServer() {
    shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    close(listenFd_);
    while (active_ > 0) std::this_thread::sleep_for(1ms);
  }
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  uint16_t port() const { return port_; }

 private:
  void AcceptLoop() {
    while (true) {
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      ++active_;
      std::thread([this, fd] {
        // Closing with the request unread would reset the connection.
        std::string head;
        char buffer[1024];
        ssize_t n;
        while (!head.ends_with("\r\n\r\n") && (n = recv(fd, buffer, bytewise_ ? 1 : sizeof buffer, 0)) > 0)
          head.append(buffer, static_cast<size_t>(n));
        SendAll(fd, reply_);
        close(fd);
        --active_;
      }).detach();
    }
  }

  const std::string reply_;
  const bool bytewise_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> active_{0};
  std::thread thread_;
};

// Fake TiVos that answer every beacon exchange, one after the other on a thread of their
// own: reads the 4-byte length and the text, replies with the beacon of the TiVo at the
// address the exchange reached (every loopback address, so each TiVo has its own) and
// closes.
class ExchangePeer {
 public:
  ExchangePeer() {
    listenFd_ = Listen(64, port_, INADDR_ANY);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ExchangePeer() {
    shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    close(listenFd_);
  }
  ExchangePeer(const ExchangePeer&) = delete;
  ExchangePeer& operator=(const ExchangePeer&) = delete;

  uint16_t port() const { return port_; }
  int exchanges() const { return exchanges_; }

 private:
  static bool ReadExactly(int fd, std::string& bytes, size_t size) {
    bytes.resize(size);
    size_t got = 0;
    while (got < size) {
      ssize_t n = recv(fd, bytes.data() + got, size - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  void Serve() {
    while (true) {
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      timeval limit{5, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      std::string field, text;
      if (ReadExactly(fd, field, 4)) {
        uint32_t length = 0;
        std::memcpy(&length, field.data(), 4);
        sockaddr_in reached{};
        socklen_t size = sizeof reached;
        getsockname(fd, reinterpret_cast<sockaddr*>(&reached), &size);
        if (ReadExactly(fd, text, std::min<uint32_t>(ntohl(length), 65536)) &&
            SendAll(fd, Reply(ntohl(reached.sin_addr.s_addr))))
          ++exchanges_;
      }
      close(fd);
    }
  }

  static std::string Reply(uint32_t host) {
    const std::string text =
        "tivoconnect=1\nswversion=11.0c-01-2-652\nmethod=connected\nidentity=tsn:" + IdentityAt(host) +
        "\nmachine=Bench TiVo\nplatform=tcd/Series3\nservices=TiVoMediaServer:80/http";
    uint32_t length = htonl(static_cast<uint32_t>(text.size()));
    return std::string(reinterpret_cast<const char*>(&length), sizeof length) + text;
  }

  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> exchanges_{0};
  std::thread thread_;
};

// ---------------------------------------------------------------------------------------
// Fixtures: a fresh device root, the preferences, a beacon whose exchanges go to the
// fake TiVo, and one server run on port 0 for the whole program.

struct Fixtures {
  std::string root;
  TervanePrefs prefs;
  os::RunLoop loop;  // never run: the beacon's timer is not used
  ExchangePeer peer;
  Beacon beacon{loop};
  TiVoHTTPServer server{&prefs, &beacon};
  ProviderSnapshot served;  // none: the root container alone
  std::thread run;
  uint16_t port = 0;
  std::string rootReply;  // one reply of the server, also the reference's reply
  Resources beforeRun;    // the process without the run's thread and listener

  void Start() {
    char pattern[] = "/tmp/tervane-http-bench-XXXXXX";
    root = mkdtemp(pattern);
    os::fs::ClearMounts();
    os::fs::SetDeviceRoot(root);
    os::fs::PrepareDeviceRoot();
    os::device::SetNameOverride("bench");
    prefs.LoadPreferences();
    prefs.SetNetworkPort("0");
    beacon.setTervanePrefs(&prefs);
    beacon.setPort(peer.port());
    beforeRun = Current();
    if (server.Listen(0)) {
      std::fprintf(stderr, "the server could not listen\n");
      std::exit(1);
    }
    run = std::thread([this] { server.Serve(served); });
    port = static_cast<uint16_t>(server.port());
    std::optional<std::string> reply = Fetch(port, Request(std::nullopt));
    if (!reply || !IsRootReply(reply, reply->size())) {
      std::fprintf(stderr, "the server run did not answer the root container request\n");
      std::exit(1);
    }
    rootReply = *reply;
    // The known TiVo: its first request swaps beacons and registers it.
    if (!IsRootReply(Fetch(port, Request(kKnownIdentity)), rootReply.size()) || KnownTivos() != 1) {
      std::fprintf(stderr, "the known TiVo was not registered\n");
      std::exit(1);
    }
  }

  size_t KnownTivos() { return prefs.GetTivos().size(); }

  // Ends the run and waits for its handler threads before anything they use goes away.
  void Stop() {
    server.Stop();
    run.join();
    double ignored = 0;
    Settle(beforeRun, ignored);
    os::device::SetNameOverride(std::nullopt);
    std::error_code error;
    stdfs::remove_all(root, error);
  }
};

Fixtures* fixtures = nullptr;

// ---------------------------------------------------------------------------------------
// Figures kept for the summary.

enum Target { kReference, kWideBacklogReference, kBytewiseReference, kServer, kServerErrorsOnly, kTargets };
const char* const kCounterNames[kTargets] = {"ref_req_s", "ref_wide_backlog_req_s", "ref_bytewise_req_s",
                                             "server_req_s", "server_quiet_req_s"};

struct TargetFigures {
  long long ok = 0;
  long long failed = 0;
  double seconds = 0;
  double slowestMs = 0;  // the longest single request
  long long listenDrops = 0;
  double rate() const { return seconds > 0 ? static_cast<double>(ok) / seconds : 0; }
};

struct LevelFigures {
  std::array<TargetFigures, kTargets> targets;
  bool settled = false;
  double ratio(Target target) const {
    double reference = targets[kReference].rate();
    return reference > 0 ? targets[target].rate() / reference : 0;
  }
};

struct LatencyFigures {
  double meanUs = 0, p50Us = 0, p99Us = 0;
};

struct Summary {
  std::map<int, LevelFigures> levels;
  LatencyFigures known, fresh;
  size_t tivosAfter = 0;
} summary;

// ---------------------------------------------------------------------------------------
// Root container rate

// `clients` threads, each fetching the root container one connection after another until
// `span` has passed, then finishing the request under way. Adds to `figures`.
void Load(uint16_t port, int clients, Clock::duration span, size_t replySize, TargetFigures& figures) {
  const long long dropsBefore = ListenDrops();
  const std::string request = Request(std::nullopt);
  std::atomic<bool> go{false};
  std::atomic<long long> ok{0}, failed{0};
  std::atomic<long long> slowestNs{0};
  Clock::time_point deadline;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    // Each client a host of its own, as TiVos are: the server admits only a handful of
    // connections from one address at once.
    const uint32_t source = (127u << 24) | (2u << 16) | static_cast<uint32_t>(i + 1);
    threads.emplace_back([&, source] {
      while (!go) std::this_thread::yield();
      long long mine = 0, bad = 0;
      Clock::duration slowest{};
      for (Clock::time_point start = Clock::now(); start < deadline;) {
        if (IsRootReply(Fetch(port, request, source), replySize))
          ++mine;
        else
          ++bad;
        Clock::time_point end = Clock::now();
        slowest = std::max(slowest, end - start);
        start = end;
      }
      ok += mine;
      failed += bad;
      // Raises the shared maximum; a failed exchange reloads `seen` and tries again.
      long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(slowest).count();
      long long seen = slowestNs;
      while (ns > seen && !slowestNs.compare_exchange_weak(seen, ns)) continue;
    });
  }
  Clock::time_point start = Clock::now();
  deadline = start + span;
  go = true;
  for (std::thread& thread : threads) thread.join();
  figures.ok += ok;
  figures.failed += failed;
  figures.seconds += Seconds(Clock::now() - start);
  figures.slowestMs = std::max(figures.slowestMs, static_cast<double>(slowestNs) / 1e6);
  figures.listenDrops += ListenDrops() - dropsBefore;
}

void BM_RootContainer(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const size_t replySize = fixtures->rootReply.size();
  ReferenceServer reference(fixtures->rootReply, TiVoHTTPServer::kBacklog, HeadReads::kBuffered);
  ReferenceServer wideBacklog(fixtures->rootReply, SOMAXCONN, HeadReads::kBuffered);
  ReferenceServer bytewise(fixtures->rootReply, TiVoHTTPServer::kBacklog, HeadReads::kBytewise);
  const uint16_t ports[kTargets] = {reference.port(), wideBacklog.port(), bytewise.port(), fixtures->port,
                                    fixtures->port};
  auto useLog = [](Target target) {
    os::SetLogThreshold(target == kServerErrorsOnly ? os::Level::Error : os::Level::Info);
  };

  const Resources idle = Idle();
  LevelFigures figures;
  for (auto _ : state) {
    for (int target = 0; target < kTargets; ++target) {
      TargetFigures warmUp;
      useLog(static_cast<Target>(target));
      Load(ports[target], clients, kWarmUp, replySize, warmUp);
      figures.targets[target].failed += warmUp.failed;
    }
    double measured = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (int target = 0; target < kTargets; ++target) {
        useLog(static_cast<Target>(target));
        Load(ports[target], clients, kSlice, replySize, figures.targets[target]);
      }
    }
    for (const TargetFigures& target : figures.targets) measured += target.seconds;
    state.SetIterationTime(measured);
  }
  os::SetLogThreshold(os::Level::Info);
  double settleSeconds = 0;
  Resources after = Settle(idle, settleSeconds);
  figures.settled = after.threads <= idle.threads && after.fds <= idle.fds;
  summary.levels[clients] = figures;

  long long failed = 0;
  for (int target = 0; target < kTargets; ++target) {
    state.counters[kCounterNames[target]] = figures.targets[target].rate();
    failed += figures.targets[target].failed;
  }
  state.counters["vs_ref"] = figures.ratio(kServer);
  state.counters["quiet_vs_ref"] = figures.ratio(kServerErrorsOnly);
  state.counters["server_slowest_ms"] = figures.targets[kServer].slowestMs;
  state.counters["server_listen_drops"] = static_cast<double>(figures.targets[kServer].listenDrops);
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["extra_threads"] = static_cast<double>(after.threads) - static_cast<double>(idle.threads);
  state.counters["extra_fds"] = static_cast<double>(after.fds) - static_cast<double>(idle.fds);
  state.counters["settle_ms"] = settleSeconds * 1e3;
  if (failed > 0)
    state.SkipWithError("failed requests");
  else if (!figures.settled)
    state.SkipWithError("threads or descriptors above their idle count");
}
BENCHMARK(BM_RootContainer)
    ->ArgName("clients")
    ->Arg(kConcurrencies[0])
    ->Arg(kConcurrencies[1])
    ->Arg(kConcurrencies[2])
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------
// First request of a new TiVo, with a request from the known TiVo after each; the time
// column is the new TiVo's.

LatencyFigures Latencies(std::vector<double>& seconds) {
  std::sort(seconds.begin(), seconds.end());
  double total = 0;
  for (double s : seconds) total += s;
  return {total / static_cast<double>(seconds.size()) * 1e6, seconds[seconds.size() / 2] * 1e6,
          seconds[seconds.size() * 99 / 100] * 1e6};
}

void BM_NewTivoFirstRequest(benchmark::State& state) {
  const size_t replySize = fixtures->rootReply.size();
  const int exchangesBefore = fixtures->peer.exchanges();
  const size_t tivosBefore = fixtures->KnownTivos();
  int nextTivo = 1;
  std::vector<double> fresh, known;
  long long failed = 0;
  auto timed = [&](uint32_t address, std::vector<double>& seconds) {
    Clock::time_point start = Clock::now();
    bool ok = IsRootReply(Fetch(fixtures->port, Request(IdentityAt(address)), address), replySize);
    seconds.push_back(Seconds(Clock::now() - start));
    if (!ok) ++failed;
    return seconds.back();
  };
  for (auto _ : state) {
    state.SetIterationTime(timed(NewTivoAddress(nextTivo++), fresh));
    timed(INADDR_LOOPBACK, known);
  }
  summary.fresh = Latencies(fresh);
  summary.known = Latencies(known);
  summary.tivosAfter = fixtures->KnownTivos();
  const long long exchanges = fixtures->peer.exchanges() - exchangesBefore;
  const long long added = static_cast<long long>(summary.tivosAfter - tivosBefore);
  state.counters["new_p50_us"] = summary.fresh.p50Us;
  state.counters["new_p99_us"] = summary.fresh.p99Us;
  state.counters["known_mean_us"] = summary.known.meanUs;
  state.counters["known_p50_us"] = summary.known.p50Us;
  state.counters["known_p99_us"] = summary.known.p99Us;
  state.counters["p50_vs_known"] = summary.fresh.p50Us / summary.known.p50Us;
  state.counters["exchanges"] = static_cast<double>(exchanges);
  state.counters["failed"] = static_cast<double>(failed);
  if (failed > 0) state.SkipWithError("failed requests");
  // The known devices are capped: beyond the cap each new TiVo replaces the one seen
  // least recently.
  else if (exchanges != state.iterations() ||
           added !=
               std::min<long long>(state.iterations(), static_cast<long long>(TervanePrefs::kMaxTivos - tivosBefore)))
    state.SkipWithError("not one beacon exchange and one registration per new TiVo");
}
BENCHMARK(BM_NewTivoFirstRequest)->Iterations(kLatencyIterations)->UseManualTime()->Unit(benchmark::kMicrosecond);

void PrintSummary() {
  std::printf("\nHTTP summary (root container, one request per connection; %d rounds of %.1f s slices per target)\n",
              kRounds, Seconds(kSlice));
  std::printf(
      "  requests per second (accept-queue drops); ratio = server / reference; references use backlog %d,\n"
      "  the wide one %d; bytewise reads the head one byte per recv\n",
      TiVoHTTPServer::kBacklog, SOMAXCONN);
  std::printf(
      "  clients  reference        wide-backlog ref  bytewise ref     server           ratio"
      "  errors-only log  ratio  failed  idle again\n");
  for (int clients : kConcurrencies) {
    const LevelFigures& level = summary.levels[clients];
    long long failed = 0;
    for (const TargetFigures& target : level.targets) failed += target.failed;
    std::printf("  %7d", clients);
    for (int target = 0; target < kTargets; ++target) {
      const TargetFigures& figures = level.targets[target];
      std::printf("  %6.0f (%6lld)", figures.rate(), figures.listenDrops);
      if (target == kServer) std::printf("  %5.2f", level.ratio(kServer));
    }
    std::printf("  %5.2f  %6lld  %s\n", level.ratio(kServerErrorsOnly), failed, level.settled ? "yes" : "NO");
  }
  double ratio16 = summary.levels[16].ratio(kServer);
  std::printf("  target at 16 clients, server >= 0.50 of the reference: %.2f, %s\n", ratio16,
              ratio16 >= 0.5 ? "met" : "MISSED");
  std::printf("  known TiVo's request:           mean %7.1f us, p50 %7.1f us, p99 %7.1f us\n", summary.known.meanUs,
              summary.known.p50Us, summary.known.p99Us);
  std::printf("  new TiVo's first, with exchange: mean %7.1f us, p50 %7.1f us, p99 %7.1f us (p50 %.2fx)\n",
              summary.fresh.meanUs, summary.fresh.p50Us, summary.fresh.p99Us,
              summary.known.p50Us > 0 ? summary.fresh.p50Us / summary.known.p50Us : 0);
  std::printf("  known TiVos at the end: %zu\n", summary.tivosAfter);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The server's own default level; the errors-only slices lower it for their time.
  os::SetLogThreshold(os::Level::Info);
  Fixtures shared;
  fixtures = &shared;
  shared.Start();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  shared.Stop();
  return 0;
}
