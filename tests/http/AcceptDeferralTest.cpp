// When the listener holds connections back until their requests arrive: while the
// processors had next to no idle time since the last look, read back from a real
// listening socket, with the processors' times handed in.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "http/AcceptDeferral.h"

namespace {

using platform::processor::Times;

bool Deferring(int listener) {
  int seconds = 0;
  socklen_t length = sizeof seconds;
  EXPECT_EQ(getsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, &length), 0);
  return seconds > 0;
}

TEST(AcceptDeferralTest, HoldsConnectionsBackWhileTheProcessorsHadNoTimeToSpare) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, SOMAXCONN), 0);

  using std::chrono::milliseconds;
  const milliseconds every = AcceptDeferral::kSampleEvery;
  struct Step {
    milliseconds at;
    std::optional<Times> reading;  // what a look at the processors finds, if one is due
    bool deferring;
    const char* what;
  };
  const Step steps[] = {
      {milliseconds(0), Times{1000, 5000}, false, "a first reading has nothing to compare"},
      {every, Times{1010, 6000}, true, "1% idle"},
      {every + every / 2, std::nullopt, true, "no look before the next is due"},
      {every * 2, Times{1059, 7000}, true, "4.9% idle"},
      {every * 3, Times{1109, 8000}, false, "exactly 5% idle"},
      {every * 4, Times{1109, 9000}, true, "none idle"},
      {every * 5, Times{1409, 10000}, false, "30% idle"},
      {every * 6, Times{1409, 11000}, true, "busy again"},
      {every * 7, std::nullopt, false, "unreadable: accepted early"},
      {every * 8, Times{1410, 12000}, false, "no previous reading to compare"},
      {every * 9, Times{1410, 12000}, false, "no time has passed by the counters"},
  };
  size_t looks = 0;
  std::optional<Times> next;
  AcceptDeferral deferral(listener, [&] {
    ++looks;
    return next;
  });
  EXPECT_FALSE(Deferring(listener));
  const auto start = std::chrono::steady_clock::now();
  size_t expectedLooks = 0;
  for (const Step& step : steps) {
    const bool due = step.at % every == milliseconds(0);
    next = step.reading;
    expectedLooks += due ? 1 : 0;
    deferral.Admitted(start + step.at);
    EXPECT_EQ(Deferring(listener), step.deferring) << step.what;
    EXPECT_EQ(looks, expectedLooks) << step.what;
  }
  close(listener);
}

}  // namespace
