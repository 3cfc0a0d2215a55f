// Phone paths onto the host: the device root, the mounts, and refused paths.
#include <gtest/gtest.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "os/fs/fs.h"
#include "tests/support/DeviceRoot.h"

namespace fs = os::fs;

namespace {

// Repeated slashes, "." components and a trailing slash are dropped. A ".." component refuses the
// whole path, even where resolving it would stay below the root, as in "/a/../b"; "..b" is an
// ordinary name. Relative paths are refused as well.
TEST(FileSystemTest, NormalizeAndRefuse) {
  struct Case {
    const char* phone;
    std::optional<std::string> normalized;
  };
  const Case cases[] = {
      {"/a//b/./c/", "/a/b/c"},
      {"/", "/"},
      {"//", "/"},
      {"/a/../b", std::nullopt},
      {"/..", std::nullopt},
      {"a/b", std::nullopt},
      {"", std::nullopt},
      {"/a/..b/c", "/a/..b/c"},
      {"/a/b/..", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(fs::NormalizePhonePath(c.phone), c.normalized) << c.phone;
}

TEST(FileSystemTest, HostPathUsesLongestWholeComponentMount) {
  testing_support::TempDeviceRoot root;
  fs::Mount("/var/mobile/Media/DCIM", "/host/camera");
  // Slashes at the end of both sides must not end up doubled or missing in the result:
  // "Music//F01/a.mp3" becomes "/host/music/F01/a.mp3".
  fs::Mount("/var/mobile/Media/iTunes_Control/Music/", "/host/music/");
  struct Case {
    const char* phone;
    std::optional<std::string> host;
  };
  // DCIMX merely begins with the letters of a mounted folder, and iTunes_Control is the parent of
  // one, so both stay under the device root. The ".." row is refused before a mount can apply, and
  // "/" gives the root without a trailing slash.
  const Case cases[] = {
      {"/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", "/host/camera/100APPLE/IMG_0001.JPG"},
      {"/var/mobile/Media/DCIM", "/host/camera"},
      {"/var/mobile/Media/DCIMX/a.jpg", root.host() + "/var/mobile/Media/DCIMX/a.jpg"},
      {"/var/mobile/Media/iTunes_Control/Music//F01/a.mp3", "/host/music/F01/a.mp3"},
      {"/var/mobile/Media/iTunes_Control", root.host() + "/var/mobile/Media/iTunes_Control"},
      {"/var/mobile/Media/DCIM/../../Library", std::nullopt},
      {"/", root.host()},
  };
  for (const Case& c : cases) EXPECT_EQ(fs::HostPath(c.phone), c.host) << c.phone;
}

// Root and mounts are shared by the whole process, so the test clears both itself. With nothing to
// map onto, a phone path must yield no path, not the same path on the host.
TEST(FileSystemTest, NoRootNoPath) {
  fs::SetDeviceRoot("");
  fs::ClearMounts();
  EXPECT_EQ(fs::HostPath("/var/mobile"), std::nullopt);
}

TEST(FileSystemTest, SkeletonAndFileOperations) {
  testing_support::TempDeviceRoot root;
  for (const char* folder : {"/var/mobile/Media/DCIM", "/var/mobile/Media/Photos", "/var/mobile/Media/Playlists",
                             "/var/mobile/Media/iTunes_Control/Music", "/var/mobile/Library/Downloads",
                             "/var/mobile/Library/Preferences", "/var/mobile/Library/Keychains"}) {
    // Nothing in this test creates these folders; they have to exist as soon as the device root
    // does.
    auto info = fs::Stat(folder);
    ASSERT_TRUE(info) << folder;
    EXPECT_TRUE(info->isDirectory) << folder;
  }
  struct stat st {};
  ASSERT_EQ(stat((root.host() + "/var/mobile/Library/Keychains").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(fs::WriteFileAtomically("/var/mobile/Library/a.txt", "hello", 0600));
  EXPECT_EQ(fs::ReadFile("/var/mobile/Library/a.txt", 100), "hello");
  // The second argument is a limit, not a required size: a longer file is cut to its first 3 bytes
  // and the read still succeeds.
  EXPECT_EQ(fs::ReadFile("/var/mobile/Library/a.txt", 3), "hel");
  ASSERT_EQ(stat((root.host() + "/var/mobile/Library/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::Stat("/var/mobile/Library/a.txt")->size, 5u);

  auto listing = fs::ListDirectory("/var/mobile/Library");
  ASSERT_TRUE(listing);
  std::vector<std::string> names;
  for (const auto& entry : *listing) names.push_back(entry.name + (entry.isDirectory ? "/" : ""));
  // The listing's own order is not relied on. Sorting by bytes puts capitals first, so "a.txt"
  // comes last. The exact match also shows that the atomic write left no temporary file behind.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Downloads/", "Keychains/", "Preferences/", "a.txt"}));

  EXPECT_FALSE(fs::ListDirectory("/missing"));
  EXPECT_FALSE(fs::ReadFile("/missing", 10));
  EXPECT_FALSE(fs::ReadableFile::Open("/var/../etc/passwd"));
}

}  // namespace

namespace {

// Links in a shared folder: those whose target stays inside it (relative or absolute,
// to a file or a folder) are followed; those leading out are treated as absent unless
// links out are allowed. Paths outside the media folders are not affected.
TEST(FileSystemTest, LinksOutOfASharedFolderAreNotFollowed) {
  testing_support::TempDeviceRoot root;
  testing_support::TempDeviceRoot outside;
  std::string downloads = root.HostPathOf("/var/mobile/Library/Downloads");
  testing_support::WriteHostFile(downloads + "/real/song.mp3", "inside");
  testing_support::WriteHostFile(outside.host() + "/OutDir/secret.txt", "secret");
  // Two ways out: a link to a folder, where the escape lies in the middle of a path, and a link
  // straight to a file, where it is the last component.
  ASSERT_EQ(symlink((outside.host() + "/OutDir").c_str(), (downloads + "/OutDir").c_str()), 0);
  ASSERT_EQ(symlink((outside.host() + "/OutDir/secret.txt").c_str(), (downloads + "/secret.txt").c_str()), 0);
  // This target is resolved from the Downloads folder, the next one from the host's root; both end
  // inside.
  ASSERT_EQ(symlink("real/song.mp3", (downloads + "/relative.mp3").c_str()), 0);
  ASSERT_EQ(symlink((downloads + "/real").c_str(), (downloads + "/absolute").c_str()), 0);
  testing_support::WriteHostFile(root.HostPathOf("/var/mobile/Library/Preferences/p.json"), "{}");
  fs::SetDeviceRoot(root.host());  // the second root made itself the device root

  struct Case {
    const char* phone;
    bool inside;
  };
  const Case cases[] = {
      {"/var/mobile/Library/Downloads/real/song.mp3", true},
      {"/var/mobile/Library/Downloads/relative.mp3", true},
      {"/var/mobile/Library/Downloads/absolute/song.mp3", true},
      {"/var/mobile/Library/Downloads/OutDir/secret.txt", false},
      {"/var/mobile/Library/Downloads/secret.txt", false},
      {"/var/mobile/Library/Preferences/p.json", true},
  };
  // Refused first, then allowed, over the same links, so the setting must take effect on calls
  // made after it changes.
  for (bool allowed : {false, true}) {
    fs::SetLinksOutAllowed(allowed);
    for (const Case& c : cases) {
      bool readable = c.inside || allowed;
      EXPECT_EQ(fs::StaysInsideSharedFolder(c.phone), readable) << c.phone;
      EXPECT_EQ(fs::Stat(c.phone).has_value(), readable) << c.phone;
      EXPECT_EQ(fs::ReadFile(c.phone, 100).has_value(), readable) << c.phone;
    }
    auto listing = fs::ListDirectory("/var/mobile/Library/Downloads");
    ASSERT_TRUE(listing);
    std::vector<std::string> names;
    for (const auto& entry : *listing) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"absolute", "real", "relative.mp3"};
    // OutDir sorts ahead of the others because capitals precede small letters in byte order.
    if (allowed) expected = {"OutDir", "absolute", "real", "relative.mp3", "secret.txt"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(fs::ListDirectory("/var/mobile/Library/Downloads/OutDir").has_value(), allowed);
  }
  // The setting belongs to the process, so it goes back to refusing for the tests that follow.
  fs::SetLinksOutAllowed(false);
}

}  // namespace

// A file's bytes sent straight to a socket after a head: the range asked for, fewer at
// the end of the file, the read position left alone, and nothing once the peer is gone.
TEST(FileSystemTest, SendToMovesARangeOfTheFileToASocket) {
  testing_support::TempDeviceRoot root;
  std::string bytes;
  // The letters repeat every 26 bytes, so a range sent from a slightly wrong offset doesn't match.
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('a' + i % 26);
  testing_support::WriteHostFile(root.HostPathOf("/var/mobile/Media/f.bin"), bytes);
  auto file = os::fs::ReadableFile::Open("/var/mobile/Media/f.bin");
  ASSERT_TRUE(file);

  const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
  struct Case {
    std::string head;
    uint64_t offset;
    uint64_t length;
    std::string expected;  // the file's part
  };
  // The count returned covers the file's part alone: offset 7 with length 100 returns 100, though
  // 119 bytes arrive with the 19-byte head. Offset 299990 has just 10 bytes left to give. At
  // 300000 and beyond the result is 0, which is still a success, and the head is sent all the
  // same.
  for (const Case& c : std::vector<Case>{{"", 0, 300000, bytes},
                                         {head, 0, 300000, bytes},
                                         {head, 7, 100, bytes.substr(7, 100)},
                                         {"", 299990, 100, bytes.substr(299990)},
                                         {head, 300000, 5, ""},
                                         {head, 400000, 5, ""},
                                         {head, 0, 0, ""}}) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::string received;
    // Drains the other end while SendTo runs; 300000 bytes may exceed what the socket buffers
    // hold, and a blocking send would then wait forever.
    std::thread reader([&] {
      char buffer[65536];
      ssize_t count;
      while ((count = read(pair[1], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(count));
    });
    std::optional<uint64_t> sent = file->SendTo(pair[0], c.head, c.offset, c.length);
    // Closing the sending end is what makes the reader's read return 0, so it has to come before
    // the join. The reader's own end stays open until the thread is done.
    close(pair[0]);
    reader.join();
    close(pair[1]);
    ASSERT_TRUE(sent) << c.offset;
    EXPECT_EQ(*sent, c.expected.size()) << c.offset;
    EXPECT_EQ(received, c.head + c.expected) << c.offset;
  }
  char first = 0;
  EXPECT_EQ(file->Read(&first, 1), 1);  // the read position never moved
  EXPECT_EQ(first, 'a');

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  close(pair[1]);
  // Writing to a socket whose peer is gone raises SIGPIPE, which by default ends the process;
  // ignored, it turns into an error that SendTo can report.
  signal(SIGPIPE, SIG_IGN);
  // A lost peer gives no value at all, unlike the 0 returned for a range past the end of the file.
  EXPECT_FALSE(file->SendTo(pair[0], "", 0, 300000));
  EXPECT_FALSE(file->SendTo(pair[0], head, 0, 300000));
  close(pair[0]);
}

// Over TCP the head leaves in the same segment as the file's first bytes, not in a small
// segment of its own ahead of them.
TEST(FileSystemTest, SendToPutsTheHeadInTheFilesFirstSegment) {
  testing_support::TempDeviceRoot root;
  testing_support::WriteHostFile(root.HostPathOf("/var/mobile/Media/f.bin"), std::string(1000, 'x'));
  auto file = os::fs::ReadableFile::Open("/var/mobile/Media/f.bin");
  ASSERT_TRUE(file);

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // The port was left at 0, so bind picked a free one; this reads it back into the address that
  // connect uses.
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes the connection in the listen queue, so connect has already returned
  // before this accept and one thread is enough for both ends.
  const int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(server, 0);

  const std::string head(200, 'h');
  std::optional<uint64_t> sent = file->SendTo(server, head, 0, 1000);
  ASSERT_EQ(sent, 1000u);
  std::string received;
  char buffer[4096];
  ssize_t count;
  // Stops at 1200 bytes, the 200 of the head plus the 1000 of the file. The server's end is still
  // open, so one more read would block instead of reporting the end.
  while (received.size() < 1200 && (count = read(client, buffer, sizeof buffer)) > 0) {
    received.append(buffer, static_cast<size_t>(count));
  }
  EXPECT_EQ(received, head + std::string(1000, 'x'));
  tcp_info info{};
  socklen_t infoLength = sizeof info;
  ASSERT_EQ(getsockopt(server, IPPROTO_TCP, TCP_INFO, &info, &infoLength), 0);
  // Counts segments that carried data, so the handshake and bare acknowledgements don't add to it.
  // A head sent on its own would make it 2. It is read once all 1200 bytes have arrived, and
  // before the socket is closed.
  EXPECT_EQ(info.tcpi_data_segs_out, 1u);
  close(server);
  close(client);
  close(listener);
}
