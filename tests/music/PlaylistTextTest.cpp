// Other players' playlists read from their text: M3U, M3U8 and PLS as people's players
// write them, and where each entry's location leads on this machine.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "music/PlaylistText.h"

namespace {

struct Entry {
  std::string location, title;
  int64_t durationMs;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.location << ", " << e.title << ", " << e.durationMs << "}";
}

std::vector<Entry> Entries(const std::vector<ListedEntry>& listed) {
  std::vector<Entry> entries;
  entries.reserve(listed.size());
  for (const ListedEntry& e : listed) entries.push_back({e.location, e.title, e.durationMs});
  return entries;
}

TEST(PlaylistTextTest, FormatsByExtension) {
  EXPECT_EQ(PlaylistFormatOf("Party.m3u"), PlaylistFormat::M3u);
  EXPECT_EQ(PlaylistFormatOf("Road Trip.M3U8"), PlaylistFormat::M3u);
  EXPECT_EQ(PlaylistFormatOf("radio.PLS"), PlaylistFormat::Pls);
  EXPECT_EQ(PlaylistFormatOf("Rock Classics"), PlaylistFormat::Records);
  EXPECT_EQ(PlaylistFormatOf("notes.txt"), PlaylistFormat::Records);
}

TEST(PlaylistTextTest, M3uForms) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"plain, one location a line", "/music/a.mp3\nb.flac\n", {{"/music/a.mp3", "", 0}, {"b.flac", "", 0}}},
      {"extended, with lengths and titles",
       "#EXTM3U\n#EXTINF:65,Artist - First\n/music/a.mp3\n#EXTINF:-1,Stream\nb.ogg\n",
       {{"/music/a.mp3", "Artist - First", 65000}, {"b.ogg", "Stream", 0}}},
      {"fractional seconds, spaces, a title with commas",
       "#EXTINF: 3.25 , Hello, World\na.mp3\n",
       {{"a.mp3", "Hello, World", 3250}}},
      {"an EXTINF belongs to the next location only",
       "#EXTINF:10,One\na.mp3\nb.mp3\n",
       {{"a.mp3", "One", 10000}, {"b.mp3", "", 0}}},
      {"CR LF, a byte order mark, blank lines and comments",
       "\xEF\xBB\xBF#EXTM3U\r\n\r\n# a comment\r\n#EXTINF:5,T\r\nC:\\Music\\a.mp3\r\n",
       {{"C:\\Music\\a.mp3", "T", 5000}}},
      {"UTF-8 kept", "#EXTINF:1,Caf\xC3\xA9\n/m/Caf\xC3\xA9.mp3\n", {{"/m/Caf\xC3\xA9.mp3", "Caf\xC3\xA9", 1000}}},
      {"Latin-1 read as such", "#EXTINF:1,Caf\xE9\n/m/Caf\xE9.mp3\n", {{"/m/Caf\xC3\xA9.mp3", "Caf\xC3\xA9", 1000}}},
      {"no final newline", "a.mp3", {{"a.mp3", "", 0}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Entries(ParseM3u(c.text)), c.entries) << c.name;
}

TEST(PlaylistTextTest, PlsForms) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"numbered entries in their order, whatever the order of the lines",
       "[playlist]\nFile2=/m/b.mp3\nTitle2=Second\nFile1=/m/a.mp3\nTitle1=First\nLength1=61\nLength2=-1\n"
       "NumberOfEntries=2\nVersion=2\n",
       {{"/m/a.mp3", "First", 61000}, {"/m/b.mp3", "Second", 0}}},
      {"keys in any case, CR LF, spaces around the sign",
       "[Playlist]\r\nfile1 = a.mp3\r\nTITLE1= A\r\n",
       {{"a.mp3", "A", 0}}},
      {"a title without a file is no entry", "[playlist]\nTitle3=Nothing\nFileX=/bad.mp3\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Entries(ParsePls(c.text)), c.entries) << c.name;
}

TEST(PlaylistTextTest, WhereALocationLeads) {
  struct Case {
    const char* location;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"/home/ann/Music/a.mp3", "/home/ann/Music/a.mp3"},
      {"Album/01 Song.flac", "/home/ann/Lists/Album/01 Song.flac"},
      {"../Music/a.mp3", "/home/ann/Lists/../Music/a.mp3"},
      {"Album\\01 Song.flac", "/home/ann/Lists/Album/01 Song.flac"},
      {"\\home\\ann\\Music\\a.mp3", "/home/ann/Music/a.mp3"},
      {"file:///home/ann/Music/Caf%C3%A9%20Song.mp3", "/home/ann/Music/Caf\xC3\xA9 Song.mp3"},
      {"file://localhost/home/ann/a.mp3", "/home/ann/a.mp3"},
      {"file://nas/share/a.mp3", std::nullopt},
      {"http://radio.example/stream", std::nullopt},
      {"C:\\Users\\ann\\Music\\a.mp3", std::nullopt},
      {"d:/Music/a.mp3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ListedHostPath(c.location, "/home/ann/Lists"), c.host) << c.location;
}

}  // namespace
