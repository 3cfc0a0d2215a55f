// Fetching from a TiVo: the fake TiVo of the tests (TLS with a certificate of its own,
// digest authentication) answered by the real fetch, with the right and a wrong Media
// Access Key, a pinned key that matches and one that does not, a TiVo that is not there,
// and a body taken piece by piece and stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "os/net/TivoFetch.h"
#include "tests/support/FakeTivo.h"
#include "tests/support/LogCapture.h"

using os::net::FetchFailure;
using os::net::FetchRequest;
using os::net::FetchResult;

namespace {

constexpr const char* kMak = "1234567890";
constexpr int kContentBytes = 300000;

class TivoFetchTest : public ::testing::Test {
 protected:
  FetchRequest NowPlaying(const std::string& mak) const {
    FetchRequest request;
    request.url = "https://127.0.0.1:" + tivo_.httpsPort() +
                  "/TiVoConnect?Command=QueryContainer&Container=%2FNowPlaying&Recurse=Yes";
    request.user = "tivo";
    request.password = mak;
    return request;
  }
  size_t Requests() const { return tivo_.Requests(); }

  testing_support::FakeTivo tivo_{kMak, 3, kContentBytes};
};

TEST_F(TivoFetchTest, TheRightKeyGetsTheListAndAWrongOneIsToldApartWithoutBeingLogged) {
  testing_support::LogCapture log;
  FetchResult listed = os::net::FetchWhole(NowPlaying(kMak), 1 << 20);
  EXPECT_EQ(listed.failure, FetchFailure::kNone) << listed.why;
  EXPECT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find("<Title>Show 2</Title>"), std::string::npos) << listed.body;
  EXPECT_TRUE(listed.serverKey.starts_with("sha256//")) << listed.serverKey;

  FetchResult refused = os::net::FetchWhole(NowPlaying("0000000000"), 1 << 20);
  EXPECT_EQ(refused.failure, FetchFailure::kUnauthorized);
  EXPECT_EQ(refused.why, "it refused the Media Access Key");
  EXPECT_FALSE(log.Contains(kMak));
  EXPECT_FALSE(log.Contains("0000000000"));
}

TEST_F(TivoFetchTest, AKeyThatIsNotThePinnedOneEndsTheFetchBeforeTheRequest) {
  const std::string key = os::net::FetchWhole(NowPlaying(kMak), 1 << 20).serverKey;
  ASSERT_FALSE(key.empty());
  FetchRequest pinned = NowPlaying(kMak);
  pinned.pinnedKey = key;
  EXPECT_EQ(os::net::FetchWhole(pinned, 1 << 20).failure, FetchFailure::kNone);

  const size_t before = Requests();
  pinned.pinnedKey = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  FetchResult changed = os::net::FetchWhole(pinned, 1 << 20);
  EXPECT_EQ(changed.failure, FetchFailure::kKeyChanged);
  EXPECT_EQ(changed.why, "its certificate is not the one it showed before");
  EXPECT_EQ(Requests(), before) << "the request went to a TiVo it should not trust";
}

TEST_F(TivoFetchTest, ABodyComesInPiecesAndStopsWhenAsked) {
  FetchRequest content;
  content.url = "http://127.0.0.1:" + tivo_.httpPort() + "/download/Show0.TiVo?Container=%2FNowPlaying&id=0";
  content.user = "tivo";
  content.password = kMak;
  content.cookie = "sid=0123456789ABCDEF";
  uint64_t taken = 0;
  uint8_t expected = 0;
  bool inOrder = true;
  FetchResult whole = os::net::FetchStreaming(content, [&](std::string_view piece) {
    for (char byte : piece) inOrder = inOrder && static_cast<uint8_t>(byte) == expected++;
    taken += piece.size();
    return true;
  });
  EXPECT_EQ(whole.failure, FetchFailure::kNone) << whole.why;
  EXPECT_EQ(whole.bytes, static_cast<uint64_t>(kContentBytes));
  EXPECT_EQ(taken, static_cast<uint64_t>(kContentBytes));
  EXPECT_TRUE(inOrder);

  FetchResult stopped = os::net::FetchStreaming(content, [](std::string_view) { return false; });
  EXPECT_EQ(stopped.failure, FetchFailure::kCancelled);
  EXPECT_EQ(stopped.bytes, 0u);
  EXPECT_EQ(os::net::FetchWhole(content, 1000).failure, FetchFailure::kTooLarge);
}

TEST_F(TivoFetchTest, ATivoThatIsNotThereIsUnreachable) {
  tivo_.Stop();  // its ports are free now
  FetchRequest gone = NowPlaying(kMak);
  gone.connectLimit = std::chrono::milliseconds(2000);
  FetchResult result = os::net::FetchWhole(gone, 1 << 20);
  EXPECT_EQ(result.failure, FetchFailure::kUnreachable) << result.why;
}

}  // namespace
