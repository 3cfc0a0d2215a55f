// The screen's address parsing and the checks that keep other sites from driving it.
#include <gtest/gtest.h>

#include "kit/screen/RequestGuard.h"
#include "kit/screen/ScreenAddress.h"

using kit::screen::ParseScreenAddress;
using kit::screen::RequestGuard;
using kit::screen::ScreenAddress;

TEST(ScreenAddressTest, ParsesHostAndPortOrRefuses) {
  struct Case {
    const char* text;
    std::optional<std::string> host;  // nothing: refused
    int port;
    const char* hostHeader;
  };
  // Ports 0 and 65536 lie just outside the accepted range. An IPv6 host needs its brackets, since
  // in "::1:9033" nothing marks where the address ends and the port begins. HostHeader puts the
  // brackets back that host leaves out.
  for (const Case& c : std::vector<Case>{
           {"127.0.0.1:9033", "127.0.0.1", 9033, "127.0.0.1:9033"},
           {"[::1]:8080", "::1", 8080, "[::1]:8080"},
           {"localhost:1", "localhost", 1, "localhost:1"},
           {"127.0.0.1", std::nullopt, 0, ""},
           {"127.0.0.1:", std::nullopt, 0, ""},
           {"127.0.0.1:0", std::nullopt, 0, ""},
           {"127.0.0.1:65536", std::nullopt, 0, ""},
           {"127.0.0.1:90x", std::nullopt, 0, ""},
           {":9033", std::nullopt, 0, ""},
           {"::1:9033", std::nullopt, 0, ""},
       }) {
    auto address = ParseScreenAddress(c.text);
    // Fatal, so the lines below never read a host the row lacks. A refused row stops at the
    // continue, and its port and header are placeholders.
    ASSERT_EQ(address.has_value(), c.host.has_value()) << c.text;
    if (!address) continue;
    EXPECT_EQ(address->host, *c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->HostHeader(), c.hostHeader);
  }
}

TEST(RequestGuardTest, ChangesNeedOwnHostTokenAndOrigin) {
  RequestGuard guard(ScreenAddress{"127.0.0.1", 9033}, "ab12");
  using O = std::optional<std::string>;
  struct Case {
    O host, origin, token;
    bool read, change;
  };
  for (const Case& c : std::vector<Case>{
           {"127.0.0.1:9033", std::nullopt, "ab12", true, true},
           {"127.0.0.1:9033", "http://127.0.0.1:9033", "ab12", true, true},
           {"127.0.0.1:9033", "http://evil.example", "ab12", true, false},
           {"127.0.0.1:9033", std::nullopt, "ab13", true, false},
           {"127.0.0.1:9033", std::nullopt, "ab1", true, false},
           {"127.0.0.1:9033", std::nullopt, std::nullopt, true, false},
           {"evil.example:9033", std::nullopt, "ab12", false, false},
           {"127.0.0.1:9034", std::nullopt, "ab12", false, false},
           {"127.0.0.1", std::nullopt, "ab12", false, false},
           {std::nullopt, std::nullopt, "ab12", false, false},
           // The loopback's other name, with its own origin.
           {"localhost:9033", std::nullopt, "ab12", true, true},
           {"LOCALHOST:9033", "http://localhost:9033", "ab12", true, true},
           {"localhost:9033", "http://127.0.0.1:9033", "ab12", true, false},
           {"localhost:9034", std::nullopt, "ab12", false, false},
           {"localhost.evil.example:9033", std::nullopt, "ab12", false, false},
       }) {
    EXPECT_EQ(guard.AllowsRead(c.host), c.read) << c.host.value_or("-");
    EXPECT_EQ(guard.AllowsChange(c.host, c.origin, c.token), c.change)
        << c.host.value_or("-") << " " << c.origin.value_or("-") << " " << c.token.value_or("-");
  }
}

TEST(RequestGuardTest, OnlyALoopbackScreenAnswersToLocalhost) {
  // Built without a source of machine names, so this screen answers to its own address only.
  RequestGuard lan(ScreenAddress{"192.168.1.20", 9033}, "ab12");
  EXPECT_TRUE(lan.AllowsRead("192.168.1.20:9033"));
  EXPECT_FALSE(lan.AllowsRead("localhost:9033"));
  EXPECT_FALSE(lan.AllowsRead("127.0.0.1:9033"));
  // The two loopback names stand for each other in both directions: here the screen is given as
  // localhost and also answers to 127.0.0.1.
  RequestGuard named(ScreenAddress{"localhost", 9033}, "ab12");
  EXPECT_TRUE(named.AllowsRead("127.0.0.1:9033"));
  EXPECT_TRUE(named.AllowsRead("localhost:9033"));
}

// A screen on a LAN address or on every address answers to the machine's names and
// addresses at its port; on every address also to its loopback names.
TEST(RequestGuardTest, ALanOrWildcardScreenAnswersToTheMachinesNames) {
  // Fixed names in place of the real machine's, so the rows hold on any host. Both screens accept
  // the entries of the first two lists; those of the third, the loopback names, only the wildcard
  // screen accepts.
  auto names = [] {
    return os::device::MachineNames{
        {"den-pc", "den-pc.local"}, {"192.168.1.20", "fe80::1"}, {"127.0.0.1", "::1", "localhost"}};
  };
  RequestGuard wildcard(ScreenAddress{"0.0.0.0", 9033}, "ab12", names);
  RequestGuard lan(ScreenAddress{"192.168.1.20", 9033}, "ab12", names);
  struct Case {
    std::string host;
    bool wildcardReads;
    bool lanReads;
  };
  for (const Case& c : std::vector<Case>{
           {"0.0.0.0:9033", true, false},
           {"192.168.1.20:9033", true, true},
           {"DEN-PC:9033", true, true},
           {"den-pc.local:9033", true, true},
           {"[fe80::1]:9033", true, true},
           {"localhost:9033", true, false},
           {"[::1]:9033", true, false},
           {"den-pc:9034", false, false},
           {"den-pc", false, false},  // port 80
           {"den-pc:", false, false},
           {"den-pc:9033x", false, false},
           {"den-pc.evil.example:9033", false, false},
           {"192.168.1.21:9033", false, false},
           {":9033", false, false},
       }) {
    EXPECT_EQ(wildcard.AllowsRead(c.host), c.wildcardReads) << c.host;
    EXPECT_EQ(lan.AllowsRead(c.host), c.lanReads) << c.host;
  }
  // The token and the origin still guard every change.
  EXPECT_TRUE(wildcard.AllowsChange("den-pc:9033", "http://den-pc:9033", "ab12"));
  // One condition fails at a time: first a foreign origin with the right token, then a wrong token
  // with no origin.
  EXPECT_FALSE(wildcard.AllowsChange("den-pc:9033", "http://evil.example", "ab12"));
  EXPECT_FALSE(wildcard.AllowsChange("den-pc:9033", std::nullopt, "ab13"));
  EXPECT_EQ(wildcard.Where(), "http://den-pc:9033/");
  EXPECT_EQ(lan.Where(), "http://192.168.1.20:9033/");
}

TEST(RequestGuardTest, EachLaunchDrawsItsOwnToken) {
  // With no token passed in, each guard draws its own: 64 lowercase hex digits, different even for
  // two guards on the same address.
  RequestGuard first(ScreenAddress{"127.0.0.1", 9033});
  RequestGuard second(ScreenAddress{"127.0.0.1", 9033});
  EXPECT_EQ(first.token().size(), 64u);
  EXPECT_EQ(first.token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first.token(), second.token());
}
