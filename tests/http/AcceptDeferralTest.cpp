// When the listener holds connections back until their requests arrive: from the
// first time two are served at once until a quiet spell has passed, read back from a
// real listening socket.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "http/AcceptDeferral.h"

namespace {

bool Deferring(int listener) {
  int seconds = 0;
  socklen_t length = sizeof seconds;
  EXPECT_EQ(getsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, &length), 0);
  return seconds > 0;
}

TEST(AcceptDeferralTest, HoldsConnectionsBackFromTheFirstBusySpellUntilAQuietOne) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, SOMAXCONN), 0);

  using std::chrono::milliseconds;
  const auto start = std::chrono::steady_clock::now();
  const auto quiet = AcceptDeferral::kQuietAfter;
  struct Step {
    int served;
    milliseconds at;
    bool deferring;
  };
  const Step steps[] = {
      {1, milliseconds(0), false},       // a lone client: accepted early
      {1, quiet * 5, false},             // however long the server has run
      {2, quiet * 5, true},              // two at once: held back
      {1, quiet * 5 + quiet / 2, true},  // one again, but not yet quiet long
      {1, quiet * 6 - milliseconds(1), true},
      {1, quiet * 6, false},                           // quiet for the whole spell
      {3, quiet * 7, true},                            // busy again
      {2, quiet * 7 + quiet - milliseconds(1), true},  // busy keeps it held back
      {1, quiet * 8 + quiet / 2, true},
      {1, quiet * 9, false},
  };
  AcceptDeferral deferral(listener);
  EXPECT_FALSE(Deferring(listener));
  for (const Step& step : steps) {
    deferral.Admitted(step.served, start + step.at);
    EXPECT_EQ(Deferring(listener), step.deferring) << step.served << " at " << step.at.count() << " ms";
  }
  close(listener);
}

}  // namespace
