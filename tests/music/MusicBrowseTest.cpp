// A TiVo's walk through the music tree over a real connection, with names that hold
// every character that means something in a URL's query: each folder, artist, album and
// playlist lists its tracks under its own name, and each track URL streams the file.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <regex>
#include <set>

#include "music/Music.h"
#include "tests/music/FixedMusicLibrary.h"
#include "tests/music/Mp3Fixtures.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/DeviceRoot.h"
#include "tivo/TextCodecs.h"

namespace {

using testing_support::ListingUrls;
using testing_support::RequestFrom;
using testing_support::WriteHostFile;

// The texts of the lines that open with `prefix`, XML-decoded, in order.
std::vector<std::string> Texts(const std::string& reply, const std::string& prefix) {
  std::vector<std::string> texts;
  std::regex line(prefix + "([^<]*)<");
  for (auto it = std::sregex_iterator(reply.begin(), reply.end(), line); it != std::sregex_iterator(); ++it)
    texts.push_back(xmlDecode((*it)[1].str()));
  return texts;
}

TEST(MusicBrowse, NamesWithReservedCharactersRoundTrip) {
  testing_support::TempDeviceRoot root;
  testing_support::FixedMusicLibrary library;
  const std::string reserved = "&%+#?;=";
  for (size_t i = 0; i < reserved.size(); ++i) {
    const std::string c(1, reserved[i]);
    const std::string file = "t" + std::to_string(i) + c + ".mp3";
    library.Add("100" + c + " Pure", "AC" + c + "DC", "Best " + c + " Of", file);
    WriteHostFile(root.HostPathOf("/var/mobile/Media/iTunes_Control/Music/" + file), mp3_fixtures::SilentFrames(2));
    const std::string download = "/var/mobile/Library/Downloads/Rock " + c + " Roll/song " + c + ".mp3";
    WriteHostFile(root.HostPathOf(download), mp3_fixtures::SilentFrames(2));
    WriteHostFile(root.HostPathOf("/var/mobile/Media/Playlists/Mix " + c), download + "\nA\nOn the mix\nB\n\n\n");
  }
  auto music = std::make_shared<Music>();
  music->setRootContainer("My Music");
  music->setMusicLibrary(&library);
  music->LoadMusicEntries();

  // Each listed container's title, with the titles of its items.
  std::map<std::string, std::vector<std::string>> listings;
  std::set<std::string> streamed, unanswered;
  std::deque<std::string> containers = {"/TiVoConnect?Command=QueryContainer&Container=My%20Music"};
  while (!containers.empty()) {
    std::string target = containers.front();
    containers.pop_front();
    std::string reply = RequestFrom(music, target);
    std::vector<std::string> title = Texts(reply, "\r\n       <Title>");
    ASSERT_EQ(title.size(), 1u) << target << "\n" << reply;
    ASSERT_FALSE(listings.contains(title[0])) << target;
    listings[title[0]] = Texts(reply, "\r\n            <Title>");
    for (const std::string& url : ListingUrls(reply)) {
      if (url.starts_with("/TiVoConnect?")) {
        containers.push_back(url);
      } else if (RequestFrom(music, url).starts_with("HTTP/1.0 200 OK\r\n")) {
        streamed.insert(url);
      } else {
        unanswered.insert(url);
      }
    }
  }

  for (char r : reserved) {
    const std::string c(1, r);
    using Titles = std::vector<std::string>;
    EXPECT_EQ(listings["My Music/iTunes/Artists/AC" + c + "DC"], Titles{"100" + c + " Pure"}) << c;
    EXPECT_EQ(listings["My Music/iTunes/Albums/Best " + c + " Of"], Titles{"100" + c + " Pure"}) << c;
    EXPECT_EQ(listings["My Music/Downloads/Rock " + c + " Roll"], Titles{"song " + c + ".mp3"}) << c;
    EXPECT_EQ(listings["My Music/Playlists/Mix " + c], Titles{"On the mix"}) << c;
  }
  EXPECT_TRUE(unanswered.empty()) << *unanswered.begin();
  EXPECT_EQ(streamed.size(), 2 * reserved.size()) << "the library tracks and the downloads";
}

}  // namespace
