// The root container listing, byte for byte, with a fixed clock and zone.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "os/clock/clock.h"
#include "os/device/device.h"
#include "prefs/TervanePrefs.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/DeviceRoot.h"

using testing_support::RunConnection;

namespace {

// The reply, whose head gives the length of the document that follows it.
std::string Expected(const std::string& photosTitle, const std::string& photosUrl, const std::string& musicTitle,
                     const std::string& musicUrl) {
  // The document is built before the head because Content-Length needs its size. Only the two
  // titles and the two Container values vary. They go in as given, so callers pass titles already
  // escaped for XML and values already escaped for the query.
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n"
      "<TiVoContainer>\r\n"
      "    <Details>\r\n"
      "        <Title>localhost</Title>\r\n"
      "        <ContentType>x-container/tivo-server</ContentType>\r\n"
      "        <SourceFormat>x-container/folder</SourceFormat>\r\n"
      "        <TotalItems>2</TotalItems>\r\n"
      "    </Details>\r\n"
      "\r\n"
      "    <Item>\r\n"
      "        <Details>\r\n"
      "            <Title>" +
      photosTitle +
      "</Title>\r\n"
      "            <ContentType>x-container/tivo-photos</ContentType>\r\n"
      "            <SourceFormat>x-container/folder</SourceFormat>\r\n"
      "        </Details>\r\n"
      "        <Links>\r\n"
      "            <Content>\r\n"
      "                <Url>/TiVoConnect?Command=QueryContainer&amp;Container=" +
      photosUrl +
      "</Url>\r\n"
      "                <ContentType>x-container/tivo-photos</ContentType>\r\n"
      "            </Content>\r\n"
      "        </Links>\r\n"
      "    </Item>\r\n"
      "    <Item>\r\n"
      "        <Details>\r\n"
      "            <Title>" +
      musicTitle +
      "</Title>\r\n"
      "            <ContentType>x-container/tivo-music</ContentType>\r\n"
      "            <SourceFormat>x-container/folder</SourceFormat>\r\n"
      "        </Details>\r\n"
      "        <Links>\r\n"
      "            <Content>\r\n"
      "                <Url>/TiVoConnect?Command=QueryContainer&amp;Container=" +
      musicUrl +
      "</Url>\r\n"
      "                <ContentType>x-container/tivo-music</ContentType>\r\n"
      "            </Content>\r\n"
      "        </Links>\r\n"
      "    </Item>\r\n"
      "\r\n"
      "    <ItemStart>0</ItemStart>\r\n"
      "    <ItemCount>2</ItemCount>\r\n"
      "</TiVoContainer>\r\n";
  // The size counts the bytes of the document alone, after the blank line that ends the head. The
  // date is the fixture's instant in Los Angeles, on daylight time by 14 March: 22:09:26 UTC less
  // seven hours is 15:09:26 -0700.
  return "HTTP/1.0 200 OK\r\n"
         "Server: Tervane/1.2\r\n"
         "Date: 2009-03-14 15:09:26 -0700\r\n"
         "Content-Length: " +
         std::to_string(document.size()) + "\r\n\r\n" + document;
}

// Pins whatever would make the reply differ between runs or machines: the clock, the zone, the
// device name and the preferences.
class RootContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Los_Angeles", 1);
    // The C library rereads TZ here, so local times from this point on follow the zone just set.
    tzset();
    os::SetFixedTime(1237068566);  // 2009-03-14 22:09:26 UTC
    os::device::SetNameOverride("box");
    prefs.LoadPreferences();
  }
  // The fixed time and the name are process-wide, so they are cleared for the tests that follow.
  // The zone stays in the environment: a test that depends on it sets its own, as ClockTest does.
  void TearDown() override {
    os::SetFixedTime(std::nullopt);
    os::device::SetNameOverride(std::nullopt);
  }

  // Served on the test's own thread, as a connection thread serves one request after
  // another, while the names may change.
  std::string Query(const std::string& extra = "") {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // %2F is "/", the root container. Whatever is in extra lands right behind it, so it has to
    // start with "&" to count as further parameters.
    const std::string request = "GET /TiVoConnect?Command=QueryContainer&Container=%2F" + extra + " HTTP/1.0\r\n\r\n";
    // The whole request is queued in the socket before Serve runs, since this thread cannot send
    // while it is serving. For the same reason the reply has to fit in the socket's buffer: nobody
    // reads it until Serve returns.
    EXPECT_EQ(send(pair[0], request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    {
      // The connection takes over pair[1], which is not closed here. Its scope ends before the
      // read below, because that loop finishes only once the other end is closed.
      Connection connection(pair[1]);
      connection.setTervanePrefs(&prefs);
      connection.Serve();
    }
    std::string reply;
    char buffer[4096];
    ssize_t count;
    while ((count = recv(pair[0], buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(count));
    close(pair[0]);
    return reply;
  }

  // Declared before prefs, so it is built first and destroyed last, and the preferences exist only
  // while the root does.
  testing_support::TempDeviceRoot root;
  TervanePrefs prefs;
};

TEST_F(RootContainerTest, DefaultNames) {
  EXPECT_EQ(Query(), Expected("Photos on box", "Photos%20on%20box", "Music on box", "Music%20on%20box"));
}

TEST_F(RootContainerTest, SameReplyWhateverTheOtherParameters) {
  // Compares two replies, not a text, as DefaultNames already checks the text. If ItemCount=1 were
  // honoured, the first would list one item. The Date lines agree because the clock is fixed.
  EXPECT_EQ(Query("&ItemCount=1&AnchorItem=x&Recurse=Yes"), Query());
}

TEST_F(RootContainerTest, PrefixedPathIsStillTheRoot) {
  // Goes through RunConnection but hands over the fixture's preferences, so the names match those
  // that Query lists.
  std::string reply = RunConnection("GET /TiVoConnectX?Command=QueryContainer&Container=%2F HTTP/1.0\r\n\r\n", false,
                                    [&](Connection& connection) { connection.setTervanePrefs(&prefs); });
  EXPECT_EQ(reply, Expected("Photos on box", "Photos%20on%20box", "Music on box", "Music%20on%20box"));
}

TEST_F(RootContainerTest, NamesAreEscapedForXmlAndUrl) {
  struct Case {
    std::string photos, music;
    std::string photosTitle, photosUrl, musicTitle, musicUrl;
  };
  // Each row gives the raw names, then the title and query form of each. The é is the bytes C3 A9:
  // its title has the character's number, &#233;, while the query escapes each byte, %C3%A9. A "+"
  // becomes %2B, as it could be read as a space, but "/" stays.
  const Case cases[] = {
      {"My Pics", "Tunes  2", "My Pics", "My%20Pics", "Tunes  2", "Tunes%20%202"},
      // What would split or end the query is escaped, so the share lists under its name.
      {"Tom & Jerry", "<Rock>", "Tom &amp; Jerry", "Tom%20%26%20Jerry", "&lt;Rock&gt;", "%3CRock%3E"},
      {"Caf\xC3\xA9", "A+B/C", "Caf&#233;", "Caf%C3%A9", "A+B/C", "A%2BB/C"},
      {"Q?=;#", "100%", "Q?=;#", "Q%3F%3D%3B%23", "100%", "100%25"},
  };
  EXPECT_EQ(Query(), Expected("Photos on box", "Photos%20on%20box", "Music on box", "Music%20on%20box"));
  // The same preferences serve every row, so each listing has to follow the names just set. Each
  // row sets both, leaving nothing of the row before.
  for (const Case& c : cases) {
    prefs.SetPhotosContainer(c.photos);
    prefs.SetMusicContainer(c.music);
    EXPECT_EQ(Query(), Expected(c.photosTitle, c.photosUrl, c.musicTitle, c.musicUrl)) << c.photos;
  }
}

TEST(ClockTest, LocalDateTimeTextCarriesTheOffset) {
  struct Case {
    const char* zone;
    const char* text;
  };
  // One instant in three zones. Kolkata, at five and a half hours ahead, covers an offset with
  // minutes and a change of date: 22:09:26 becomes 03:39:26 on the 15th.
  for (const Case& c : {Case{"UTC", "2009-03-14 22:09:26 +0000"}, Case{"Asia/Kolkata", "2009-03-15 03:39:26 +0530"},
                        Case{"America/Los_Angeles", "2009-03-14 15:09:26 -0700"}}) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(os::LocalDateTimeText(1237068566), c.text) << c.zone;
  }
}

}  // namespace
