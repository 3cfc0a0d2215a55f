// The connection caps: per peer and in all, which connection makes room for a new one
// (an idle head first, then a stalled sender, oldest first, never a busy one), and the
// kernel's view of a stalled sender on a real loopback connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "http/ConnectionLimit.h"
#include "tests/support/LogCapture.h"

namespace {

in_addr_t Address(const char* text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address.s_addr;
}

// Connections on socket pairs, so an eviction shows as the far end reading its end.
struct Connection {
  int near = -1;
  int far = -1;
  Connection() {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    near = pair[0];
    far = pair[1];
  }
  bool ShutDown() const {
    char byte;
    return recv(far, &byte, 1, MSG_DONTWAIT) == 0;
  }
  ~Connection() {
    close(near);
    close(far);
  }
};

TEST(ConnectionLimitTest, RoomIsMadeOnlyFromIdleOrStalledConnections) {
  struct Step {
    const char* peer;
    bool headDone;  // the connection goes on to reply
    bool stalled;   // and its peer takes nothing
  };
  struct Case {
    const char* name;
    std::vector<Step> before;  // admitted first, in order
    const char* newcomer;
    bool admitted;
    int evicted;  // index into `before`, or -1
  };
  const Case cases[] = {
      {"under both caps", {{"10.0.0.1", true, false}}, "10.0.0.1", true, -1},
      {"peer full of busy replies: refused",
       {{"10.0.0.1", true, false}, {"10.0.0.1", true, false}},
       "10.0.0.1",
       false,
       -1},
      {"another peer is not held back by a full one",
       {{"10.0.0.1", true, false}, {"10.0.0.1", true, false}},
       "10.0.0.2",
       true,
       -1},
      {"peer full: its own stalled sender goes",
       {{"10.0.0.1", true, false}, {"10.0.0.1", true, true}},
       "10.0.0.1",
       true,
       1},
      {"peer full: its idle head goes before its stalled sender",
       {{"10.0.0.1", true, true}, {"10.0.0.1", false, false}},
       "10.0.0.1",
       true,
       1},
      {"all full: another peer's stalled sender goes, oldest first",
       {{"10.0.0.1", true, false}, {"10.0.0.2", true, true}, {"10.0.0.3", true, true}},
       "10.0.0.4",
       true,
       1},
      {"all full of busy replies: refused",
       {{"10.0.0.1", true, false}, {"10.0.0.2", true, false}, {"10.0.0.3", true, false}},
       "10.0.0.4",
       false,
       -1},
  };
  for (const Case& c : cases) {
    testing_support::LogCapture log;
    std::vector<Connection> connections(c.before.size() + 1);
    std::set<int> stalled;
    ConnectionLimit limit(3, 2, [&](int fd) { return stalled.count(fd) > 0; });
    for (size_t i = 0; i < c.before.size(); ++i) {
      const Step& step = c.before[i];
      std::optional<uint64_t> ticket = limit.Admit(connections[i].near, Address(step.peer));
      ASSERT_TRUE(ticket) << c.name;
      if (step.headDone) limit.HeadDone(*ticket);
      if (step.stalled) stalled.insert(connections[i].near);
    }
    const bool admitted = limit.Admit(connections.back().near, Address(c.newcomer)).has_value();
    EXPECT_EQ(admitted, c.admitted) << c.name;
    for (size_t i = 0; i < c.before.size(); ++i)
      EXPECT_EQ(connections[i].ShutDown(), static_cast<int>(i) == c.evicted) << c.name << ", connection " << i;
    EXPECT_EQ(limit.active(), static_cast<int>(c.before.size()) + (admitted ? 1 : 0) - (c.evicted >= 0 ? 1 : 0))
        << c.name;
    EXPECT_EQ(log.Contains("Too many connections"), !admitted || c.evicted >= 0) << c.name;
  }
}

TEST(ConnectionLimitTest, ARefusedFloodIsLoggedOnceASecond) {
  testing_support::LogCapture log;
  std::vector<Connection> connections(2);
  ConnectionLimit limit(1000, 2, [](int) { return false; });
  for (const Connection& connection : connections) {
    auto ticket = limit.Admit(connection.near, Address("10.0.0.9"));
    ASSERT_TRUE(ticket);
    limit.HeadDone(*ticket);
  }
  // Refused at once: their descriptors are never touched.
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(limit.Admit(-1, Address("10.0.0.9")));
  // 1,000 refusals within a second or two make one or two lines, not a thousand.
  const size_t lines = log.Count("Too many connections from 10.0.0.9 (2), new connection refused");
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 3u);
}

TEST(ConnectionLimitTest, ALoopbackReaderThatStopsIsSeenAsAStalledSender) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  int reader = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_EQ(connect(reader, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int sender = accept(listener, nullptr, nullptr);
  ASSERT_GE(sender, 0);

  EXPECT_FALSE(ConnectionLimit::IsStalledSender(sender));  // nothing sent yet
  // Fill the reader's window and the sender's buffer; the reader never reads.
  std::string piece(65536, 'x');
  while (send(sender, piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
  }
  // Waits for the kernel's clock to pass the grace, not for a guess at it.
  const auto giveUp = std::chrono::steady_clock::now() + ConnectionLimit::kStallGrace * 6;
  while (!ConnectionLimit::IsStalledSender(sender) && std::chrono::steady_clock::now() < giveUp) usleep(100000);
  EXPECT_TRUE(ConnectionLimit::IsStalledSender(sender));
  close(sender);
  close(reader);
  close(listener);
}

}  // namespace
