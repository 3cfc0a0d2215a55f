// Pairing: a code pairs one browser, the cookie it gives is recognised among others,
// and nothing else is.
#include <gtest/gtest.h>

#include <regex>

#include "kit/screen/Pairing.h"

namespace {

using kit::screen::Pairing;

TEST(PairingTest, ACodePairsOneBrowserAndItsCookieIsKnown) {
  Pairing pairing;
  const std::string code = pairing.Code();
  EXPECT_TRUE(std::regex_match(code, std::regex("[0-9a-f]{32}")));
  // A wrong code of the right length, then the right code short of its first digit. Neither uses
  // the code up, as the next call still redeems it.
  EXPECT_FALSE(pairing.Redeem(std::string(32, '0')));
  EXPECT_FALSE(pairing.Redeem(code.substr(1)));
  std::optional<std::string> cookie = pairing.Redeem(code);
  ASSERT_TRUE(cookie);
  EXPECT_TRUE(std::regex_match(*cookie, std::regex("[0-9a-f]{64}")));
  EXPECT_FALSE(pairing.Redeem(code)) << "a code pairs once";
  EXPECT_NE(pairing.Code(), code);

  struct Case {
    std::optional<std::string> header;
    bool paired;
  };
  const std::string mine = "tervane_pairing=" + *cookie;
  // The name and the value must both match whole: a longer name, an extra digit or a missing one
  // is refused. A wrong cookie of the same name placed first does not hide the right one behind
  // it.
  const Case cases[] = {
      {mine, true},
      {"a=1; " + mine + "; b=2", true},
      {"tervane_pairing=" + std::string(64, 'f') + "; " + mine, true},
      {std::nullopt, false},
      {"", false},
      {"tervane_pairing=" + std::string(64, 'f'), false},
      {"other_tervane_pairing=" + *cookie, false},
      {mine + "0", false},
      {"tervane_pairing=" + cookie->substr(0, 63), false},
  };
  for (const Case& c : cases) EXPECT_EQ(pairing.IsPaired(c.header), c.paired) << c.header.value_or("(none)");
}

TEST(PairingTest, OnlyThisMachinesAddressesAreLoopback) {
  for (const char* address : {"127.0.0.1", "127.4.5.6", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(Pairing::IsLoopbackPeer(address)) << address;
  for (const char* address : {"10.0.0.1", "192.168.1.127", "::ffff:10.0.0.1", "fe80::1", "", "1127.0.0.1"})
    EXPECT_FALSE(Pairing::IsLoopbackPeer(address)) << address;
}

}  // namespace
