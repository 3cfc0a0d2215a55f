// The music container listing, byte for byte, with a fixed clock and zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "music/Music.h"
#include "os/clock/clock.h"
#include "tests/music/FixedMusicLibrary.h"
#include "tests/music/Mp3Fixtures.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"
#include "tivo/TextCodecs.h"

using testing_support::WriteHostFile;

namespace {

using Lines = std::vector<std::string>;

// An entry as the shuffle sees it: only its path counts.
struct Item {
  // Empty for a folder. PagesAreSlicesOfTheWholeListing fills it from the Urls of a listing.
  std::optional<std::string> path;
};

// The search goes on behind the inserted text, so a replacement is never replaced again: with
// "&amp;" to "&", "&amp;amp;" becomes "&amp;" and stays so. `from` must not be empty, as find
// would then match at every position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// There is no Content-Length here, so the end of the connection marks the end of the listing.
const std::string kHeaders =
    "HTTP/1.0 200 OK\r\n"
    "Server: Tervane/1.0\r\n"
    "Date: 2009-03-14 15:09:26 -0700\r\n"
    "Content-Type: text/xml\r\n"
    "Connection: close\r\n"
    "\r\n";

// `start` is the index of the page's first item, `count` the items on this page and `total` those
// of the whole listing: a page after t24 of 30 songs has 25, 5 and 30. The title goes in as given,
// so callers pass it escaped. The uneven indentation is part of the expected bytes, and ItemTitles
// relies on it.
std::string Opening(int start, int count, const std::string& title, int total) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
         "<TiVoContainer>\r\n"
         "    <ItemStart>" +
         std::to_string(start) +
         "</ItemStart>\r\n"
         "    <ItemCount>" +
         std::to_string(count) +
         "</ItemCount>\r\n"
         "    <Details>\r\n"
         "       <Title>" +
         title +
         "</Title>\r\n"
         "        <ContentType>x-container/folder</ContentType>\r\n"
         "        <SourceFormat>x-container/folder</SourceFormat>\r\n"
         "        <TotalItems>" +
         std::to_string(total) +
         "</TotalItems>\r\n"
         "    </Details>\r\n";
}

// Both texts go in unchanged: the title must already be XML-escaped and the url percent-encoded.
// `kind` appears in two content types, the item's and its link's, which must agree.
std::string FolderItem(const std::string& title, const std::string& url, const char* kind = "folder") {
  return "    <Item>\r\n"
         "        <Details>\r\n"
         "            <Title>" +
         title +
         "</Title>\r\n"
         "          <ContentType>x-tivo-container/" +
         kind +
         "</ContentType>\r\n"
         "       </Details>\r\n"
         "       <Links>\r\n"
         "           <Content>\r\n"
         "               <Url>/TiVoConnect?Command=QueryContainer&amp;Container=" +
         url +
         "</Url>\r\n"
         "               <ContentType>x-tivo-container/" +
         kind +
         "</ContentType>\r\n"
         "           </Content>\r\n"
         "       </Links>\r\n"
         "    </Item>\r\n";
}

// `details` are the track's detail lines after SongTitle, already indented.
std::string TrackItem(const std::string& title, const std::string& songTitle, const std::string& details,
                      const std::string& url) {
  // The two titles can differ: a tagged download has its file name as Title and the tag's text as
  // SongTitle. With empty `details` no line is left for a missing artist, album or duration.
  return "    <Item>\r\n"
         "        <Details>\r\n"
         "            <Title>" +
         title +
         "</Title>\r\n"
         "          <ContentType>audio/mpeg</ContentType>\r\n"
         "          <SongTitle>" +
         songTitle + "</SongTitle>\r\n" + details +
         "       </Details>\r\n"
         "       <Links>\r\n"
         "           <Content>\r\n"
         "               <ContentType>audio/mpeg</ContentType>\r\n"
         "               <AcceptsParams>Yes</AcceptsParams>\r\n"
         "               <Url>" +
         url +
         "</Url>\r\n"
         "           </Content>\r\n"
         "       </Links>\r\n"
         "    </Item>\r\n";
}

const std::string kClosing = "</TiVoContainer>\r\n";

// The query parameters of one request, as the dispatch hands them over.
using Request = ContainerQuery;

// SetUp fixes only the clock and the zone. Each test first fills the library and the device
// folders it needs, then calls Load before its first Query.
class MusicListingTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
    os::SetFixedTime(1237068566);  // 2009-03-14 22:09:26 UTC
  }
  void TearDown() override { os::SetFixedTime(std::nullopt); }

  // The space in the root name makes each request and folder Url carry "My%20Music". A test may
  // call this again to take in files written since.
  void Load() {
    music.setRootContainer("My Music");
    music.setMusicLibrary(&library);
    music.LoadMusicEntries();
  }
  // Gives the whole reply as sent, headers included, or an empty string when nothing is sent.
  std::string Query(const Request& r) { return testing_support::Sent(music.QueryContainer(r)); }
  // The values of the lines that begin with `prefix` (indentation included), in order.
  static Lines Values(const std::string& reply, const std::string& prefix) {
    Lines values;
    for (size_t at = reply.find(prefix); at != std::string::npos; at = reply.find(prefix, at + 1)) {
      size_t start = at + prefix.size();
      // The value ends at the next "<", which works because a "<" within a text is escaped. Were
      // there none, the huge length would be cut to the rest of the reply.
      values.push_back(reply.substr(start, reply.find('<', start) - start));
    }
    return values;
  }
  // The twelve spaces keep out the container's own Title, which has seven.
  static Lines ItemTitles(const std::string& reply) { return Values(reply, "            <Title>"); }
  // Folder and track items indent their Url alike, so this finds both. The values stay
  // XML-escaped, with "&amp;" between a folder's parameters.
  static Lines Urls(const std::string& reply) { return Values(reply, "               <Url>"); }
  // Each item's title and Url.
  static Lines Items(const std::string& reply) {
    // Relies on every item having one Title and one Url, so that equal indexes belong together.
    // The pair tells apart tracks that share a title or a file.
    Lines titles = ItemTitles(reply);
    Lines urls = Urls(reply);
    for (size_t i = 0; i < titles.size() && i < urls.size(); ++i) titles[i] += " " + urls[i];
    return titles;
  }
  // Looks for the bare tag whatever its indentation and takes the first one, so "Title" gives the
  // container's title, which comes before the items. The value for a missing element contains a
  // "<", which Values cannot return, so it is distinct from an empty element.
  static std::string Element(const std::string& reply, const std::string& name) {
    Lines values = Values(reply, "<" + name + ">");
    return values.empty() ? "<none>" : values.front();
  }

  testing_support::TempDeviceRoot root;
  // Must outlive music, which keeps a pointer to it; members are destroyed in reverse order of
  // declaration.
  testing_support::FixedMusicLibrary library;
  Music music;
};

TEST_F(MusicListingTest, RootContainer) {
  Load();
  // With no tracks and no files, iTunes and Downloads are still listed, but Playlists is not.
  EXPECT_EQ(Query({"My%20Music"}), kHeaders + Opening(0, 2, "My Music", 2) + FolderItem("iTunes", "My%20Music/iTunes") +
                                       FolderItem("Downloads", "My%20Music/Downloads") + kClosing);

  // An empty file is enough to count as a playlist and bring up the Playlists folder.
  WriteHostFile(root.HostPathOf("/var/mobile/Media/Playlists/Party"), "");
  Music withPlaylist;
  withPlaylist.setRootContainer("My Music");
  withPlaylist.setMusicLibrary(&library);
  withPlaylist.LoadMusicEntries();
  // Asks this second Music directly, since Query always goes to the fixture's own.
  const std::string listing = testing_support::Sent(withPlaylist.QueryContainer({.container = "My%20Music"}));
  EXPECT_EQ(ItemTitles(listing), (Lines{"iTunes", "Downloads", "Playlists"}));
  EXPECT_EQ(Element(listing, "TotalItems"), "3");
}

TEST_F(MusicListingTest, ITunesFolders) {
  Load();
  // The library is empty, and still the three folders are there.
  EXPECT_EQ(Query({"My%20Music/iTunes"}), kHeaders + Opening(0, 3, "My Music/iTunes", 3) +
                                              FolderItem("Artists", "My%20Music/iTunes/Artists") +
                                              FolderItem("Albums", "My%20Music/iTunes/Albums") +
                                              FolderItem("Songs", "My%20Music/iTunes/Songs") + kClosing);
}

TEST_F(MusicListingTest, SongsInTitleOrderWithTheirDetails) {
  library.Add("Zebra & Co", "The Band", "Live <1>", "F00/z.mp3", 215000);
  // Neither artist, album nor duration is given, so the expected item has none of those lines. The
  // space in the file name must come back as %20 in the Url.
  library.Add("alone", "", "", "F01/a b.mp3");
  Load();
  // In the order people read titles: "alone" before "Zebra", whatever the case.
  EXPECT_EQ(Query({"My%20Music/iTunes/Songs"}),
            kHeaders + Opening(0, 2, "My Music/iTunes/Songs", 2) +
                TrackItem("alone", "alone", "", "/var/mobile/Media//iTunes_Control/Music/F01/a%20b.mp3") +
                TrackItem("Zebra &amp; Co", "Zebra &amp; Co",
                          "          <ArtistName>The Band</ArtistName>\r\n"
                          "          <AlbumTitle>Live &lt;1&gt;</AlbumTitle>\r\n"
                          "          <Duration>215000</Duration>\r\n",
                          "/var/mobile/Media//iTunes_Control/Music/F00/z.mp3") +
                kClosing);
}

TEST_F(MusicListingTest, ArtistAlbumAndPlaylistContainers) {
  // "Band" and "The Band" must stay two artists, while the album Rock holds tracks of both.
  library.Add("s1", "Band", "Rock", "1.mp3");
  library.Add("s2", "The Band", "Rock", "2.mp3");
  library.Add("s3", "The Band", "Other", "3.mp3");
  // A playlist entry is six lines: path, artist, title, album and two more, left empty here. The
  // first path goes through the container name and must come out as the file's real path; the
  // second entry has no album, so its AlbumTitle line is left out.
  WriteHostFile(root.HostPathOf("/var/mobile/Media/Playlists/Rock Classics"),
                "My Music/Downloads/x.mp3\nArt\nFirst\nAlb\n\n\n/var/mobile/Media/Music/y.mp3\nArt\nSecond\n\n\n\n");
  WriteHostFile(root.HostPathOf("/var/mobile/Media/Playlists/Rock"), "/r.mp3\nA\nPlain\nB\n\n\n");
  Load();
  EXPECT_EQ(ItemTitles(Query({"My%20Music/iTunes/Artists"})), (Lines{"Band", "The Band"}));
  EXPECT_EQ(ItemTitles(Query({"My%20Music/iTunes/Artists/The%20Band"})), (Lines{"s2", "s3"}));
  EXPECT_EQ(ItemTitles(Query({"My%20Music/iTunes/Albums/Rock"})), (Lines{"s1", "s2"}));
  // An unknown artist is still a place within the tree: the answer is an empty listing, not the
  // silence of ContainersOutsideTheTreeGetNoReply.
  EXPECT_EQ(Query({"My%20Music/iTunes/Artists/Nobody"}),
            kHeaders + Opening(0, 0, "My Music/iTunes/Artists/Nobody", 0) + kClosing);

  std::string playlists = Query({"My%20Music/Playlists"});
  std::vector<std::string> names = ItemTitles(playlists);
  // Sorted here so that the check does not depend on the order in which the playlists are listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Lines{"Rock", "Rock Classics"}));
  EXPECT_NE(playlists.find(FolderItem("Rock Classics", "My%20Music/Playlists/Rock%20Classics", "playlist")),
            std::string::npos);

  // Tracks keep the order of the playlist file.
  EXPECT_EQ(
      Query({"My%20Music/Playlists/Rock%20Classics"}),
      kHeaders + Opening(0, 2, "My Music/Playlists/Rock Classics", 2) +
          TrackItem("First", "First",
                    "          <ArtistName>Art</ArtistName>\r\n"
                    "          <AlbumTitle>Alb</AlbumTitle>\r\n",
                    "/var/mobile/Library/Downloads/x.mp3") +
          TrackItem("Second", "Second", "          <ArtistName>Art</ArtistName>\r\n", "/var/mobile/Media/Music/y.mp3") +
          kClosing);
  // A leading slash changes nothing, and the name must match as a whole: "Rock" must not bring up
  // the tracks of "Rock Classics".
  EXPECT_EQ(ItemTitles(Query({"/My%20Music/Playlists/Rock"})), (Lines{"Plain"}));
}

TEST_F(MusicListingTest, DownloadsShowTagsOrFileNames) {
  using namespace mp3_fixtures;
  // No tag at all, so the file name has to serve as both Title and SongTitle. Two frames give 52
  // ms, the four of the next file 104.
  WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/plain.mp3"), SilentFrames(2));
  WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/tagged.mp3"),
                Tag(3, Frame("TIT2", Text("Song")) + Frame("TPE1", Text("AC%2FDC")) + Frame("TALB", Text("100% Pure")) +
                           Frame("TYER", Text("<1999>"))) +
                    SilentFrames(4));
  Load();
  std::string reply = Query({"My%20Music/Downloads"});
  // Every MP3 with its playing time, as its frames give it (26.1 ms each).
  std::string plain = TrackItem("plain.mp3", "plain.mp3", "          <Duration>52</Duration>\r\n",
                                "/var/mobile/Library/Downloads/plain.mp3");
  // Tag texts are shown as they are, never percent-decoded; the year is escaped like
  // every other text.
  std::string tagged = TrackItem("tagged.mp3", "Song",
                                 "          <ArtistName>AC%2FDC</ArtistName>\r\n"
                                 "          <AlbumTitle>100% Pure</AlbumTitle>\r\n"
                                 "          <AlbumYear>&lt;1999&gt;</AlbumYear>\r\n"
                                 "          <Duration>104</Duration>\r\n",
                                 "/var/mobile/Library/Downloads/tagged.mp3");
  // Each item is searched for on its own, so this test says nothing about their order; the total
  // rules out further items.
  EXPECT_NE(reply.find(plain), std::string::npos) << reply;
  EXPECT_NE(reply.find(tagged), std::string::npos) << reply;
  EXPECT_EQ(Element(reply, "TotalItems"), "2");

  // An ID3v1 tag at the end, the only one: its texts, space-padded to 30 bytes.
  auto field = [](std::string text) { return text.append(30 - text.size(), ' '); };
  // The tag must be exactly 128 bytes at the very end: 3 for "TAG", three texts of 30, 4 for the
  // year, 30 for the comment and 1 for the genre. A text longer than 30 would make the padding
  // length wrap around. The zero bytes need the counted constructor, as a literal would end at the
  // first.
  WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/v1.mp3"), SilentFrames(4) + "TAG" + field("Old Song") +
                                                                             field("Old Band") + field("Old Album") +
                                                                             "1999" + std::string(30, '\0') + '\x0c');
  // The same Music loads a second time and must now list the new file as well.
  Load();
  EXPECT_NE(Query({"My%20Music/Downloads"})
                .find(TrackItem("v1.mp3", "Old Song",
                                "          <ArtistName>Old Band</ArtistName>\r\n"
                                "          <AlbumTitle>Old Album</AlbumTitle>\r\n"
                                "          <Duration>104</Duration>\r\n",
                                "/var/mobile/Library/Downloads/v1.mp3")),
            std::string::npos);
}

// The track s2 has no artist and no album, so it adds no folder, and d.mp3 lies one folder down,
// so only recursion reaches it.
TEST_F(MusicListingTest, RecursiveAudioListingHoldsEveryTrackAndPlaylist) {
  library.Add("s1", "Band", "Rock", "1.mp3");
  library.Add("s2", "", "", "2.mp3");
  WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/Live/d.mp3"), mp3_fixtures::SilentFrames(2));
  WriteHostFile(root.HostPathOf("/var/mobile/Media/Playlists/Party"), "/p.mp3\nA\nT\nB\n\n\n");
  Load();
  Request request{"My%20Music"};
  request.recursive = true;
  // The filter is decoded first and compared whatever its case. Folders drop out, but a playlist
  // stays in as an item.
  for (const char* filter : {"audio%2F*", "audio/*", "audio%2f*", "Audio/MPEG"}) {
    request.filter = filter;
    EXPECT_EQ(ItemTitles(Query(request)), (Lines{"s1", "s2", "d.mp3", "Party"})) << filter;
  }
  // Folders asked for too: iTunes and its 7 entries, Downloads and 2, Playlists and 1.
  for (const char* filter : {"x-tivo-container/folder,audio/*", "x-container%2Ffolder%2Caudio%2F*", "image/*"}) {
    request.filter = filter;
    EXPECT_EQ(Element(Query(request), "TotalItems"), "13") << filter;
  }
}

// A TiVo's "play all" on Artists, Albums, one artist or one album: Recurse=Yes with an
// audio filter gives the tracks below, each folder's after it.
TEST_F(MusicListingTest, PlayAllOnArtistsAndAlbums) {
  library.Add("s1", "Band", "Rock", "1.mp3");
  library.Add("s2", "The Band", "Rock", "2.mp3");
  library.Add("s3", "The Band", "Other", "3.mp3");
  Load();
  struct Case {
    const char* container;
    Lines audioTitles;
  };
  // The folders' order decides the tracks' order: among the albums, Other comes before Rock, so s3
  // leads, while among the artists Band comes first with s1.
  const Case cases[] = {
      {"My%20Music/iTunes/Artists", {"s1", "s2", "s3"}},
      {"My%20Music/iTunes/Albums", {"s3", "s1", "s2"}},
      {"My%20Music/iTunes/Artists/The%20Band", {"s2", "s3"}},
      {"My%20Music/iTunes/Albums/Rock", {"s1", "s2"}},
  };
  for (const Case& c : cases) {
    Request request{c.container};
    request.recursive = true;
    request.filter = "audio/*";
    EXPECT_EQ(ItemTitles(Query(request)), c.audioTitles) << c.container;
  }
  Request folders{"My%20Music/iTunes/Artists"};
  folders.recursive = true;
  // Without a filter each artist's folder stays in, directly followed by its tracks.
  EXPECT_EQ(ItemTitles(Query(folders)), (Lines{"Band", "s1", "The Band", "s2", "s3"}));
  // The whole library, recursively, holds each track once.
  Request everything{"My%20Music/iTunes"};
  everything.recursive = true;
  everything.filter = "audio/*";
  EXPECT_EQ(ItemTitles(Query(everything)), (Lines{"s1", "s2", "s3"}));
}

// Decomposed names (an "e" and a combining accent) are shown composed; URLs keep the
// file's own bytes, so the folder still lists.
TEST_F(MusicListingTest, TitlesAreComposedAndUrlsKeepTheBytes) {
  // The accent is a character of its own, the bytes CC 81 after a plain "e". Titles must show the
  // single character 233 instead, while Urls keep "e%CC%81".
  const std::string decomposed = "Cafe\u0301";
  library.Add(decomposed, decomposed + " Band", decomposed + " Album", "c.mp3");
  WriteHostFile(root.HostPathOf("/var/mobile/Library/Downloads/" + decomposed + "/" + decomposed + ".mp3"),
                mp3_fixtures::SilentFrames(2));
  Load();
  std::string songs = Query({"My%20Music/iTunes/Songs"});
  EXPECT_EQ(ItemTitles(songs), (Lines{"Caf&#233;"}));
  EXPECT_EQ(Element(songs, "ArtistName"), "Caf&#233; Band");
  EXPECT_EQ(Element(songs, "AlbumTitle"), "Caf&#233; Album");
  std::string downloads = Query({"My%20Music/Downloads"});
  EXPECT_EQ(ItemTitles(downloads), (Lines{"Caf&#233;"}));
  EXPECT_EQ(Urls(downloads),
            (Lines{"/TiVoConnect?Command=QueryContainer&amp;Container=My%20Music/Downloads/Cafe%CC%81"}));
  // Sends back the very name the listing above gave out. A composed name in that Url would not
  // match the folder's bytes.
  std::string folder = Query({"My%20Music/Downloads/Cafe%CC%81"});
  EXPECT_EQ(Element(folder, "Title"), "My Music/Downloads/Caf&#233;");
  EXPECT_EQ(ItemTitles(folder), (Lines{"Caf&#233;.mp3"}));
  EXPECT_EQ(Urls(folder), (Lines{"/var/mobile/Library/Downloads/Cafe%CC%81/Cafe%CC%81.mp3"}));
}

TEST_F(MusicListingTest, Paging) {
  for (int i = 0; i < 30; ++i) {
    // Two digits keep the title order equal to the number order, so t02 comes before t10 and a
    // song's index is its number.
    std::string n = (i < 10 ? "t0" : "t") + std::to_string(i);
    library.Add(n, "", "", n + ".mp3");
  }
  Load();
  // The Url under which song i is listed, double slash included.
  auto url = [](int i) {
    return "/var/mobile/Media//iTunes_Control/Music/" + std::string(i < 10 ? "t0" : "t") + std::to_string(i) + ".mp3";
  };
  struct Case {
    const char* name;
    int itemCount;
    std::optional<std::string> anchor;
    int anchorOffset;
    int start;
    Lines titles;
  };
  // With an anchor, the start is its index + 1 + offset: 10 + 1 - 3 = 8. A negative count goes
  // back by that many as well, 5 + 1 - 3 = 3, so the page ends with the anchor. A start below 0
  // becomes 0. An unknown anchor gives an empty page at 30, the end, whereas one that cannot be
  // decoded counts as no anchor.
  const Case cases[] = {
      {"count 8 after anchor 24", 8, url(24), 0, 25, {"t25", "t26", "t27", "t28", "t29"}},
      {"count -3 ends with anchor 5", -3, url(5), 0, 3, {"t03", "t04", "t05"}},
      // The start stops at 0 and the page still holds 3 entries.
      {"count -3 near the start", -3, url(1), 0, 0, {"t00", "t01", "t02"}},
      {"offset moves the start", 2, url(10), -3, 8, {"t08", "t09"}},
      {"offset before the start", 2, url(0), -5, 0, {"t00", "t01"}},
      {"anchor with a leading slash", 1, "/" + url(3), 0, 4, {"t04"}},
      {"escaped anchor", 1, "%2Fvar%2Fmobile%2FMedia%2F%2FiTunes_Control%2FMusic%2Ft07.mp3", 0, 8, {"t08"}},
      {"anchor not found", 5, "/nowhere.mp3", 0, 30, {}},
      {"anchor not decodable", 2, "100%", 0, 0, {"t00", "t01"}},
      {"no anchor ignores the offset", 2, std::nullopt, 7, 0, {"t00", "t01"}},
      {"count 0 lists the rest", 0, url(27), 0, 28, {"t28", "t29"}},
  };
  for (const Case& c : cases) {
    Request request{"My%20Music/iTunes/Songs", c.itemCount, c.anchor, c.anchorOffset};
    std::string reply = Query(request);
    EXPECT_EQ(Element(reply, "ItemStart"), std::to_string(c.start)) << c.name;
    // ItemCount tells what the page holds, not what was asked for: 8 songs after t24 come out as
    // 5.
    EXPECT_EQ(Element(reply, "ItemCount"), std::to_string(c.titles.size())) << c.name;
    EXPECT_EQ(Element(reply, "TotalItems"), "30") << c.name;
    EXPECT_EQ(ItemTitles(reply), c.titles) << c.name;
  }
  testing_support::LogCapture log;
  Query({"My%20Music/iTunes/Songs", 5, "/nowhere.mp3"});
  EXPECT_TRUE(log.Has(os::Level::Error, "Unable to find anchor!  /nowhere.mp3"));
}

TEST_F(MusicListingTest, FolderAnchors) {
  Load();
  // The root's Downloads folder, by the URL the listing hands out.
  Request downloads{"My%20Music", 1, "/TiVoConnect?Command=QueryContainer&Container=My%20Music/Downloads"};
  // Downloads is the second of two folders, at index 1, so the page starts at 2, past the end. The
  // anchor has a plain "&" where the listing writes "&amp;", as a client has it after reading the
  // XML.
  EXPECT_EQ(Element(Query(downloads), "ItemStart"), "2");
  Request artists{"My%20Music/iTunes", 1, "/TiVoConnect?Command=QueryContainer&Container=My%20Music/iTunes/Artists"};
  std::string reply = Query(artists);
  EXPECT_EQ(Element(reply, "ItemStart"), "1");
  // Artists is at index 0, so the one item asked for is the next folder.
  EXPECT_EQ(ItemTitles(reply), (Lines{"Albums"}));
}

// Every list in the order people read it, whatever the case and accents; a TiVo's
// SortOrder rearranges it: folders first for "Type", "!" for the reverse.
TEST_F(MusicListingTest, ListsInReadingOrderAndAsTheTiVoAsks) {
  // The split literals are needed: a hex escape takes in every hex digit that follows, so the "c"
  // of "coute" or "clair" would become part of the byte before it.
  for (const char* title : {"Windows \xC3\x9C", "plain",
                            "\xC3\x89"
                            "coute",
                            "apple", "Zebra",
                            "\xC3\xA9"
                            "clair"})
    library.Add(title, std::string("By ") + title, "", std::string(title) + ".mp3");
  // Writing the nested files creates the folders A, Z and d. Their tracks must not show up in
  // Downloads itself, as these listings are not recursive.
  for (const char* file : {"b.mp3", "A/x.mp3", "c.mp3", "Z/y.mp3", "d/z.mp3"})
    WriteHostFile(root.HostPathOf(std::string("/var/mobile/Library/Downloads/") + file), mp3_fixtures::SilentFrames(2));
  Load();
  // Accented letters sort with their base letter: "éclair" comes before "Écoute" because l comes
  // before o, and "Windows Ü" before "Zebra".
  const Lines songs = {"apple", "&#233;clair", "&#201;coute", "plain", "Windows &#220;", "Zebra"};
  EXPECT_EQ(ItemTitles(Query({"My%20Music/iTunes/Songs"})), songs);
  Lines artists;
  for (const std::string& song : songs) artists.push_back("By " + song);
  EXPECT_EQ(ItemTitles(Query({"My%20Music/iTunes/Artists"})), artists);

  struct Case {
    const char* container;
    const char* sortOrder;
    Lines titles;
  };
  // A "!" turns round only its own key: "!Type,Title" puts files first but leaves the names
  // ascending. With an empty sort order, folders and files mix by name.
  const Case cases[] = {
      {"My%20Music/iTunes/Songs", "Title", songs},
      {"My%20Music/iTunes/Songs", "Type,Title", songs},
      {"My%20Music/iTunes/Songs", "!Title", Lines(songs.rbegin(), songs.rend())},
      {"My%20Music/Downloads", "", {"A", "b.mp3", "c.mp3", "d", "Z"}},
      {"My%20Music/Downloads", "Type,Title", {"A", "d", "Z", "b.mp3", "c.mp3"}},
      {"My%20Music/Downloads", "!Type,Title", {"b.mp3", "c.mp3", "A", "d", "Z"}},
      {"My%20Music/Downloads", "Type,!Title", {"Z", "d", "A", "c.mp3", "b.mp3"}},
  };
  for (const Case& c : cases) {
    Request request{c.container};
    request.sortOrder = c.sortOrder;
    EXPECT_EQ(ItemTitles(Query(request)), c.titles) << c.container << " " << c.sortOrder;
  }
  // A page of a rearranged listing is a slice of it, from its anchor.
  Request page{"My%20Music/Downloads"};
  page.sortOrder = "Type,Title";
  page.itemCount = 2;
  page.anchorItem = "/var/mobile/Library/Downloads/b.mp3";
  // The arranged list is A, d, Z, b.mp3, c.mp3. The anchor is at 3, so the page starts at 3 + 1 -
  // 2 = 2 and holds Z and b.mp3.
  page.anchorOffset = -2;
  EXPECT_EQ(ItemTitles(Query(page)), (Lines{"Z", "b.mp3"}));
}

TEST_F(MusicListingTest, RandomOrder) {
  for (const char* title : {"a", "b", "c", "d", "e", "f", "g", "h"})
    library.Add(title, "", "", std::string(title) + ".mp3");
  Load();
  Request request{"My%20Music/iTunes/Songs"};
  request.sortOrder = "Random";
  request.randomSeed = 1234;
  Lines first = ItemTitles(Query(request));
  // The same seed must give the same order in each request, or the pages of a shuffled list would
  // not fit together.
  EXPECT_EQ(ItemTitles(Query(request)), first);
  Lines sorted = first;
  std::sort(sorted.begin(), sorted.end());
  // Sorting a copy shows that the shuffle neither loses nor repeats a track, whatever order the
  // seed gives.
  EXPECT_EQ(sorted, (Lines{"a", "b", "c", "d", "e", "f", "g", "h"}));
  request.randomStart = "/var/mobile/Media//iTunes_Control/Music/f.mp3";
  EXPECT_EQ(ItemTitles(Query(request)).front(), "f");
  // The name counts only as "Random". In lower case the list stays in title order, and the seed
  // and start still set on the request have no effect.
  request.sortOrder = "random";
  EXPECT_EQ(ItemTitles(Query(request)), (Lines{"a", "b", "c", "d", "e", "f", "g", "h"}));
}

// Every page a TiVo can ask for is a slice of the whole listing, whatever the order and
// filter: with each track's Url as the anchor, the page starts after the first
// item with that Url. A shuffled listing is the seeded shuffle of the plain one, with
// every track of the RandomStart's path first. The library holds one file twice and
// titles and albums that repeat; the downloads hold folders.
TEST_F(MusicListingTest, PagesAreSlicesOfTheWholeListing) {
  // Files repeat after 38, so tracks 38 and 39 share f0.mp3 and f1.mp3 with tracks 0 and 1, under
  // other titles, artists and albums: f1.mp3 is both t1 and t0.
  for (int i = 0; i < 40; ++i) {
    library.Add("t" + std::to_string(i % 13), "A" + std::to_string(i % 4), "B" + std::to_string(i % 6),
                "f" + std::to_string(i % 38) + ".mp3");
  }
  for (const char* file : {"d1.mp3", "x/d2.mp3", "x/y/d3.mp3", "z/d4.mp3"}) {
    WriteHostFile(root.HostPathOf(std::string("/var/mobile/Library/Downloads/") + file), mp3_fixtures::SilentFrames(2));
  }
  Load();
  // Two tracks of the library have this path, so as a random start it must bring both to the
  // front.
  const std::string twice = "/var/mobile/Media//iTunes_Control/Music/f1.mp3";
  // Lies two folders down in Downloads, so in listings without it, such as Songs, the random start
  // names nothing present.
  const std::string once = "/var/mobile/Library/Downloads/x/y/d3.mp3";
  struct Listing {
    const char* container;
    bool recursive;
    std::optional<std::string> filter;
  };
  const Listing listings[] = {{"My%20Music", true, "audio%2F*"},
                              {"My%20Music", true, std::nullopt},
                              {"My%20Music/iTunes/Songs", false, std::nullopt},
                              {"My%20Music/iTunes/Artists", true, "audio%2F*"},
                              {"My%20Music/iTunes/Albums", false, std::nullopt},
                              {"My%20Music/Downloads", true, std::nullopt},
                              {"My%20Music/Downloads", true, "audio%2F*"}};
  for (const Listing& listing : listings) {
    // A count of 0 asks for everything, which the pages are later cut from.
    Request plain{listing.container, 0};
    plain.recursive = listing.recursive;
    plain.filter = listing.filter;
    const std::string plainReply = Query(plain);
    const Lines plainUrls = Urls(plainReply);
    const Lines plainItems = Items(plainReply);
    // With no items the loops below would check nothing and the test would pass regardless.
    ASSERT_FALSE(plainUrls.empty()) << listing.container;

    struct Order {
      std::optional<int> seed;
      std::optional<std::string> start;
    };
    // The first order has no seed and stands for the plain listing. The others cover a positive
    // and a negative seed, and a start whose path occurs twice or once.
    for (const Order& order : {Order{}, Order{7, {}}, Order{-99, {}}, Order{7, twice}, Order{8, once}}) {
      Request whole = plain;
      if (order.seed) {
        whole.sortOrder = "Random";
        whole.randomSeed = *order.seed;
        whole.randomStart = order.start;
      }
      const std::string wholeReply = Query(whole);
      const Lines wholeUrls = Urls(wholeReply);
      const Lines wholeItems = Items(wholeReply);
      const std::string name =
          std::string(listing.container) + (listing.recursive ? " -R" : "") + (listing.filter ? " audio" : "") +
          (order.seed ? " seed " + std::to_string(*order.seed) : "") + " start " + order.start.value_or("-");
      if (order.seed) {
        std::vector<std::shared_ptr<Item>> items;
        // Track Urls are their paths here (plain ASCII); a folder's Url is no path.
        for (const std::string& url : plainUrls) {
          items.push_back(
              std::make_shared<Item>(Item{url.starts_with("/TiVoConnect") ? std::nullopt : std::optional(url)}));
        }
        Lines expected;
        // Runs the shuffle directly on the plain order, which says what the server's reply must be
        // for this seed and start.
        std::vector<std::shared_ptr<Item>> shuffled = Shuffle(items, *order.seed, order.start);
        for (const auto& item : shuffled) {
          // Finds the item by pointer, not by path. The two tracks of f1.mp3 have equal paths, and
          // only identity leads each back to its own title.
          auto same = std::find(items.begin(), items.end(), item) - items.begin();
          expected.push_back(plainItems[static_cast<size_t>(same)]);
        }
        EXPECT_EQ(wholeItems, expected) << name;
      } else {
        EXPECT_EQ(wholeItems, plainItems) << name;
      }
      for (size_t i = 0; i < wholeUrls.size(); ++i) {
        // Folder anchors have their own test.
        if (wholeUrls[i].starts_with("/TiVoConnect")) continue;
        // The copy keeps the sort order, seed and start, so the server has to build the same order
        // again for every page.
        Request page = whole;
        page.itemCount = 3;
        page.anchorItem = ReplaceAll(wholeUrls[i], "&amp;", "&");
        // Can be smaller than i: for the second track of a repeated file, the page still starts
        // after the first one.
        const size_t first =
            static_cast<size_t>(std::find(wholeUrls.begin(), wholeUrls.end(), wholeUrls[i]) - wholeUrls.begin());
        // Up to three items behind the anchor, cut at the end: with 40 items, an anchor at 38
        // leaves one and an anchor at 39 none.
        const Lines expected(wholeItems.begin() + static_cast<std::ptrdiff_t>(first + 1),
                             wholeItems.begin() + static_cast<std::ptrdiff_t>(std::min(first + 4, wholeItems.size())));
        std::string reply = Query(page);
        EXPECT_EQ(Items(reply), expected) << name << ", anchor " << i;
        EXPECT_EQ(Element(reply, "ItemStart"), std::to_string(first + 1)) << name << ", anchor " << i;
      }
    }
  }
}

TEST_F(MusicListingTest, ContainersOutsideTheTreeGetNoReply) {
  Load();
  // The first is not below the root container, the second has an escape that is not hexadecimal,
  // and the third decodes to a name with an extra byte in front of the root's.
  for (const char* container : {"song.mp3", "My%20Music%ZZ", "%E9My%20Music"}) {
    testing_support::LogCapture log;
    // Not even headers are sent, unlike the empty listing for an unknown artist.
    EXPECT_EQ(Query({container}), "") << container;
    EXPECT_TRUE(log.Has(os::Level::Error, "QueryContainer, invalid path!")) << container;
  }
}

}  // namespace
