// Music delivery: which paths are music, and streaming a track file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "music/Music.h"
#include "os/clock/clock.h"
#include "tests/music/FixedMusicLibrary.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"

using testing_support::WriteHostFile;

namespace {

// Unlike the 200 head below, this one has no Date or Content-Type, so it matches whatever the
// clock says.
constexpr const char* kNotFound =
    "HTTP/1.0 404 Not Found\r\nServer: Tervane/1.0\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The Date is the fixture's fixed time in Los Angeles, so this head matches only replies made
// after SetUp has run.
std::string Headers(const std::string& length) {
  return "HTTP/1.0 200 OK\r\n"
         "Server: Tervane/1.0\r\n"
         "Date: 2009-03-14 15:09:26 -0700\r\n"
         "Content-Length: " +
         length +
         "\r\n"
         "Content-Type: audio/mpeg\r\n"
         "Connection: close\r\n"
         "\r\n";
}

// The step of 7 alone would repeat every 256 bytes. The i / 251 term breaks that: byte 0 is 0
// while byte 256 is 1792 + 1, which is 1 as a char, so a block sent twice or from the wrong offset
// shows up.
std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

class MusicDeliveryTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Los_Angeles", 1);
    // The C library takes up the changed TZ here. 22:09:26 UTC then prints as 15:09:26 -0700, the
    // Date in Headers.
    tzset();
    os::SetFixedTime(1237068566);
    music.setRootContainer("Music");
    music.setMusicLibrary(&library);
  }
  void TearDown() override { os::SetFixedTime(std::nullopt); }

  // Takes a path as the phone sees it and writes the file below the temporary root.
  void Put(const std::string& phonePath, const std::string& bytes) { WriteHostFile(root.HostPathOf(phonePath), bytes); }

  testing_support::TempDeviceRoot root;
  // Declared before music, which holds a pointer to it, so that it is destroyed after music.
  testing_support::FixedMusicLibrary library;
  Music music;
};

// Nothing is written or loaded here, so a claim rests on the path text alone. A path under the
// container or the double-slash iTunes folder needs no extension; elsewhere .mp3 or .m4a decides,
// in either case. A ".." or a broken escape such as "%.m" loses the claim even under the
// container.
TEST_F(MusicDeliveryTest, ClaimedPaths) {
  struct Case {
    std::string path;
    bool music;
  };
  const Case cases[] = {
      {"Music/Downloads/a.mp3", true},
      {"/Music/Playlists/x", true},
      {"/var/mobile/Media//iTunes_Control/Music/F01/ABCD", true},
      {"/var/mobile/Media/iTunes_Control/Music/F01/ABCD.m4a", true},
      {"/elsewhere/a.MP3", true},
      {"/elsewhere/a.M4A", true},
      {"Music%2520Box.mp3", true},
      {"/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", false},
      {"/var/mobile/Media/iTunes_Control/Music/F01/ABCD", false},
      {"/var/mobile/Media//iTunes_Control/Music/../../x", false},
      {"Music/Downloads/../x.mp3", false},
      {"Music/Downloads/100%.mp3", false},
      {"a.mp3x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(music.Claims(c.path), c.music) << c.path;

  // An empty container name claims no other request of the server.
  Music unnamed;
  unnamed.setRootContainer("");
  EXPECT_FALSE(unnamed.Claims("/TiVoConnect"));
  EXPECT_FALSE(unnamed.Claims("/index.html"));
  EXPECT_TRUE(unnamed.Claims("/var/mobile/Library/Downloads/a.mp3"));
}

TEST_F(MusicDeliveryTest, AnMp3GoesAsARangeOfItsFile) {
  // An MP3 goes as it is whatever the case of its extension, and an empty one as its head.
  struct Case {
    std::string name;
    size_t size;
  };
  for (const Case& c : {Case{"x.mp3", 10000}, Case{"Song.Mp3", 10000}, Case{"LOUD.MP3", 10000}, Case{"empty.mp3", 0}}) {
    Put("/var/mobile/Library/Downloads/" + c.name, Bytes(c.size));
    // Loads again on each round, so that the file just written is known before it is requested.
    music.LoadMusicEntries();
    testing_support::LogCapture log;
    Reply reply = music.SendFile("/Music/Downloads/" + c.name, {});
    // The range lives inside the reply, so it must be checked before the reply is moved into Sent.
    const FileRange* range = std::get_if<FileRange>(&reply.body);
    ASSERT_NE(range, nullptr) << c.name;
    EXPECT_EQ(range->offset, 0u) << c.name;
    EXPECT_EQ(range->length, c.size) << c.name;
    EXPECT_EQ(testing_support::Sent(std::move(reply)), Headers(std::to_string(c.size)) + Bytes(c.size)) << c.name;
    EXPECT_TRUE(log.Has(os::Level::Debug, "Music SendFile for file = /Music/Downloads/" + c.name));
  }
}

TEST_F(MusicDeliveryTest, ServesOnlyCatalogueAndMusicFolderFiles) {
  Put("/var/mobile/Media/iTunes_Control/Music/F00/t.mp3", "library");
  Put("/var/mobile/Library/Downloads/d.mp3", "download");
  // Both files lie in the same folder, but only this one is named by the Party playlist, and that
  // alone gets it served.
  Put("/var/mobile/Media/Music/listed.mp3", "listed");
  Put("/var/mobile/Media/Music/unlisted.mp3", "unlisted");
  Put("/var/mobile/Media/Playlists/Party", "/var/mobile/Media/Music/listed.mp3\nA\nT\nB\n\n\n");
  Put("/var/mobile/Library/Preferences/secret.mp3", "secret");
  // A directory with a music name: the path exists, yet it must be answered like a missing file.
  std::filesystem::create_directories(root.HostPathOf("/var/mobile/Library/Downloads/folder.mp3"));
  music.LoadMusicEntries();

  struct Case {
    std::string path;
    std::optional<std::string> body;  // nothing: no reply at all
    std::string logged;               // the translated path in the error line
  };
  const Case cases[] = {
      {"/var/mobile/Media//iTunes_Control/Music/F00/t.mp3", "library", ""},
      {"/var/mobile/Media/iTunes_Control/Music/F00/t.mp3", "library", ""},
      {"Music/Downloads/d.mp3", "download", ""},
      {"/var/mobile/Media/Music/listed.mp3", "listed", ""},
      {"/var/mobile/Media/Music/unlisted.mp3", std::nullopt, "/var/mobile/Media/Music/unlisted.mp3"},
      {"/var/mobile/Library/Preferences/secret.mp3", std::nullopt, "/var/mobile/Library/Preferences/secret.mp3"},
      {"Music/Downloads/../Preferences/secret.mp3", std::nullopt,
       "/var/mobile/Library/Downloads/../Preferences/secret.mp3"},
      {"Music/Downloads/missing.mp3", std::nullopt, "/var/mobile/Library/Downloads/missing.mp3"},
      {"Music/Downloads/folder.mp3", std::nullopt, "/var/mobile/Library/Downloads/folder.mp3"},
      {"Music/Downloads/100%.mp3", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    testing_support::LogCapture log;
    const std::string written = testing_support::Sent(music.SendFile(c.path, {}));
    if (c.body) {
      EXPECT_EQ(written, Headers(std::to_string(c.body->size())) + *c.body) << c.path;
    } else {
      // A refused path still gets a complete answer, the bare 404. For "100%.mp3" the escape
      // cannot be decoded, so the logged path is empty: "[]".
      EXPECT_EQ(written, kNotFound) << c.path;
      EXPECT_TRUE(log.Has(os::Level::Error, "Unable to open file [" + c.logged + "]")) << c.path;
    }
  }
}

TEST_F(MusicDeliveryTest, FileRemovedAfterLoading) {
  library.Add("t", "A", "B", "F00/t.mp3");
  Put("/var/mobile/Media/iTunes_Control/Music/F00/t.mp3", "x");
  music.LoadMusicEntries();
  // Removed only after loading, so the catalogue still lists the track and the failure comes from
  // opening the file when it is sent.
  std::filesystem::remove(root.HostPathOf("/var/mobile/Media/iTunes_Control/Music/F00/t.mp3"));
  testing_support::LogCapture log;
  EXPECT_EQ(testing_support::Sent(music.SendFile(music.GetTrackEntries()[0]->path.str(), {})), kNotFound);
  EXPECT_TRUE(log.Has(os::Level::Error, "Unable to open file [/var/mobile/Media//iTunes_Control/Music/F00/t.mp3]"));
}

}  // namespace
