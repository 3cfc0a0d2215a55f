// Tervane as a TiVo sees it: the real binary on a fixture device root, started headless,
// browsed and fetched from over loopback, with a fake TiVo on the beacon port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "os/device/device.h"
#include "prefs/TervanePrefs.h"
#include "tests/music/Mp3Fixtures.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/DiscoveryPeers.h"
#include "tests/support/Loopback.h"
#include "tests/support/TervaneProcess.h"

using testing_support::ReadHostFile;
using testing_support::WriteHostFile;

namespace {

// Runs the tervane binary as a child process against a temporary device root and checks what a
// TiVo would get from it: beacons, listings, pictures, tracks and saved device records. The
// fixture writes the preferences and media before any process starts, and each test then waits for
// a log line before it connects. Requests go out over loopback, while BeaconListener and
// FakeTivoOnBeaconPort play the other side on the beacon port, one over UDP and one over TCP, so
// both can hold the same number. Preferences are read back only after the process has ended.
constexpr uint16_t kBeaconPort = 2190;

// The real binary with its debug log on stderr.
class TervaneProcess : public testing_support::TervaneProcess {
 public:
  explicit TervaneProcess(std::vector<std::string> args)
      : testing_support::TervaneProcess(TERVANE_BINARY, WithLog(std::move(args))) {}

 private:
  // Works on its own copy of the arguments and appends the log flags last, so a test lists only
  // what is particular to its run. The tests learn from that log when the port is open.
  static std::vector<std::string> WithLog(std::vector<std::string> args) {
    args.insert(args.end(), {"--log-stderr", "--log-level", "debug"});
    return args;
  }
};

// Port and address go in as network byte order, which bind expects.
struct sockaddr_in Loopback(uint16_t port) {
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Hears the broadcast beacons on the beacon port.
class BeaconListener {
 public:
  BeaconListener() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kBeaconPort);
    EXPECT_EQ(bind(fd_, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  }
  ~BeaconListener() { close(fd_); }
  std::optional<std::string> Receive() {
    struct pollfd wait {
      fd_, POLLIN, 0
    };
    // Gives up after ten seconds, so a missing beacon shows as an empty optional that fails the
    // comparison instead of hanging the test.
    if (poll(&wait, 1, 10000) != 1) return std::nullopt;
    char buffer[2048];
    // One recv takes exactly one datagram, so two beacons sent in quick succession still come out
    // as two strings. Anything past 2048 bytes would be cut off.
    ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
    if (count < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(count));
  }

 private:
  int fd_ = -1;
};

// Answers beacon exchanges on the beacon port as a TiVo named "Living Room" would.
class FakeTivoOnBeaconPort {
 public:
  FakeTivoOnBeaconPort() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Serve closes its connections first, which can leave them in TIME_WAIT on the beacon port.
    // Without this option the next bind to that port, in this test or a later one, could fail.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in address = Loopback(kBeaconPort);
    EXPECT_EQ(bind(listener_, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 4), 0);
    // Started last, since Serve calls accept on the listener at once and needs it bound and
    // listening.
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeTivoOnBeaconPort() {
    // The shutdown wakes the thread blocked in accept, which then returns an error and ends the
    // loop in Serve. The descriptor is closed only after the join, so the thread cannot call
    // accept on a number that has been given to something else.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  int exchanges() const { return exchanges_; }

 private:
  void Serve() {
    int peer;
    // Serves one peer at a time, until accept fails.
    while ((peer = accept(listener_, nullptr, nullptr)) >= 0) {
      uint32_t length = 0;
      // A message is a four-byte length in network order followed by that many bytes of text.
      // MSG_WAITALL keeps a split arrival from being taken for a short one. A peer that closes
      // before sending four bytes gets no reply and is not counted.
      if (recv(peer, &length, 4, MSG_WAITALL) == 4) {
        std::string text(ntohl(length), '\0');
        // The text is not examined, but it has to be read: closing a socket with unread input
        // resets the connection, and the reply could be lost with it.
        recv(peer, text.data(), text.size(), MSG_WAITALL);
        // Counted before the reply goes out: the server can act on the reply only after.
        ++exchanges_;
        // These values come back in the preferences that the first test reads at its end, so a
        // change here needs the same change there. The identity is also the tsn that Get sends.
        const std::string reply =
            "tivoconnect=1\nswversion=20.7.4\nmethod=connected\nidentity=652-0001-TEST\nmachine=Living "
            "Room\nplatform=tcd/Series5\nservices=TiVoMediaServer:80/http";
        uint32_t replyLength = htonl(static_cast<uint32_t>(reply.size()));
        // MSG_NOSIGNAL turns a peer that has already gone into a failed send; otherwise SIGPIPE
        // would end the whole test program.
        send(peer, &replyLength, 4, MSG_NOSIGNAL);
        send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      close(peer);
    }
  }
  int listener_ = -1;
  // Written by the serving thread and read by the test's thread, hence atomic.
  std::atomic<int> exchanges_{0};
  std::thread thread_;
};

// A request as the TiVo of these tests sends it.
std::string Get(uint16_t port, const std::string& target) {
  return testing_support::HttpGet(port, target, "tsn: 652-0001-TEST\r\n");
}

// Returns what follows the first blank line. In "HTTP/1.0 200 OK\r\n\r\nabc" the separator is at
// 15, so the body starts at 19 and is "abc". A reply with no such line gives an empty string, just
// as an empty body does.
std::string Body(const std::string& reply) {
  size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? "" : reply.substr(end + 4);
}

// The first <Url> of a listing that is not a container link, as the TiVo requests it
// (a relative one resolved against "/TiVoConnect").
std::optional<std::string> FirstFileUrl(const std::string& listing) {
  std::regex url("<Url>([^<]*)</Url>");
  for (std::sregex_iterator it(listing.begin(), listing.end(), url), end; it != end; ++it) {
    std::string value = (*it)[1];
    if (value.starts_with("/TiVoConnect")) continue;
    // Resolving against "/TiVoConnect" replaces its only segment, so "Music/a.mp3" becomes
    // "/Music/a.mp3". Escapes such as %20 are left as listed, ready to be sent.
    return value.starts_with("/") ? value : "/" + value;
  }
  return std::nullopt;
}

class ServiceEndToEnd : public ::testing::Test {
 protected:
  // Runs before each test, with a fresh root and port. A test that wants other files changes them
  // before it starts the process.
  void SetUp() override {
    port = discovery_test::FreePort(SOCK_STREAM);
    // The loopback broadcast address keeps the beacons on this machine, where BeaconListener hears
    // them. The port is stored as text, not as a number.
    nlohmann::json prefs = {{"Name", "E2E"},
                            {"Network.Broadcast", "127.255.255.255"},
                            {"Network.Port", std::to_string(port)},
                            {"Photos.Container", "Photos on E2E"},
                            {"Music.Container", "Music on E2E"}};
    WriteHostFile(root.HostPathOf("/var/mobile/Library/Preferences/com.marrowfen.Tervane.json"), prefs.dump());
    photo_fixtures::WritePicture(root.HostPathOf("/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG"), 800, 600,
                                 photo_fixtures::kGrey, photo_fixtures::kRed);
    photo_fixtures::WritePicture(root.HostPathOf("/var/mobile/Media/Photos/Trip/beach.jpg"), 400, 300,
                                 photo_fixtures::kBlue);
    // Kept in the fixture so that tests can compare a served body with the file byte for byte.
    track = mp3_fixtures::TaggedMp3("Harbour Song", "The Gulls", "Seaside");
    WriteHostFile(root.HostPathOf("/var/mobile/Media/iTunes_Control/Music/F00/harbour.mp3"), track);
  }

  // Builds the whole expected datagram, so the order of the lines and the lack of a final newline
  // count too. The identity is computed here in the test process and has to match what the child
  // announces.
  std::string Beacon(const std::string& machine) {
    return "tivoconnect=1\nswversion=1\nmethod=broadcast\nidentity=" +
           os::device::UniqueIdentifier(TervanePrefs::appId) + "\nmachine=" + machine +
           "\nplatform=pc/iphone\nservices=TiVoMediaServer:" + std::to_string(port) + "/http";
  }

  testing_support::TempDeviceRoot root;
  uint16_t port = 0;
  std::string track;
};

TEST_F(ServiceEndToEnd, ATivoFindsBrowsesAndFetches) {
  // Both peers are set up before the process, so its first beacon is heard. Locals are destroyed
  // in reverse order, so the process also goes before the peers it talks to.
  BeaconListener beacons;
  FakeTivoOnBeaconPort tivo;
  TervaneProcess tervane({"--root", root.host(), "--start", "--no-screen"});
  ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port " + std::to_string(port) + ".")) << tervane.Log();
  // Where it is, in words (the namespace has no address but loopback).
  EXPECT_TRUE(tervane.WaitForLog("Sharing is on at this machine, port " + std::to_string(port))) << tervane.Log();

  // The announcement at launch and the beacon of the start, byte for byte.
  EXPECT_EQ(beacons.Receive(), Beacon("E2E"));
  EXPECT_EQ(beacons.Receive(), Beacon("E2E"));

  std::string rootReply = Get(port, "/TiVoConnect?Command=QueryContainer&Container=%2F");
  EXPECT_NE(rootReply.find("<Title>Photos on E2E</Title>"), std::string::npos) << rootReply;
  EXPECT_NE(rootReply.find("<Title>Music on E2E</Title>"), std::string::npos);
  // The new TiVo is asked who it is once it has its reply, and once only.
  ASSERT_TRUE(tervane.WaitForLog("adding tivo (")) << tervane.Log();
  EXPECT_EQ(tivo.exchanges(), 1);
  Get(port, "/TiVoConnect?Command=QueryContainer&Container=%2F");
  EXPECT_EQ(tivo.exchanges(), 1);

  std::string photosReply = Get(port, "/TiVoConnect?Command=QueryContainer&Container=Photos%20on%20E2E");
  EXPECT_NE(photosReply.find("Container=Photos%20on%20E2E/Camera%20Roll</Url>"), std::string::npos) << photosReply;
  EXPECT_NE(photosReply.find("Container=Photos%20on%20E2E/Trip</Url>"), std::string::npos);
  std::string camera =
      Get(port, "/TiVoConnect?Command=QueryContainer&Container=Photos%20on%20E2E/Camera%20Roll&Recurse=Yes");
  std::optional<std::string> photoUrl = FirstFileUrl(camera);
  ASSERT_TRUE(photoUrl) << camera;
  // The size is added with a "?", which relies on the listed link having no query of its own.
  std::string photo = Body(Get(port, *photoUrl + "?Width=640&Height=480"));
  auto picture = photo_fixtures::DecodeJpeg(photo);
  ASSERT_TRUE(picture) << photo.size();
  // The 800x600 original has the same 4:3 shape as the box, so scaling by 0.8 fills it exactly.
  EXPECT_EQ(picture->width, 640);
  EXPECT_EQ(picture->height, 480);
  std::string album = Get(port, "/TiVoConnect?Command=QueryContainer&Container=Photos%20on%20E2E/Trip");
  std::optional<std::string> albumUrl = FirstFileUrl(album);
  ASSERT_TRUE(albumUrl) << album;
  auto albumPicture = photo_fixtures::DecodeJpeg(Body(Get(port, *albumUrl + "?Width=200&Height=200")));
  ASSERT_TRUE(albumPicture) << *albumUrl;
  // Here the shapes differ: 400x300 in a 200x200 box is limited by its width, so the scale is 0.5
  // and the height becomes 150, neither stretched nor padded to 200.
  EXPECT_EQ(albumPicture->width, 200);
  EXPECT_EQ(albumPicture->height, 150);

  std::string songs = Get(port, "/TiVoConnect?Command=QueryContainer&Container=Music%20on%20E2E/iTunes/Songs");
  EXPECT_NE(songs.find("Harbour Song"), std::string::npos) << songs;
  std::optional<std::string> trackUrl = FirstFileUrl(songs);
  ASSERT_TRUE(trackUrl) << songs;
  EXPECT_EQ(Body(Get(port, *trackUrl)), track);

  // The preferences are parsed only after the exit, when the process can no longer be writing
  // them.
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0) << tervane.Log();
  auto stored = nlohmann::json::parse(
      ReadHostFile(root.HostPathOf("/var/mobile/Library/Preferences/com.marrowfen.Tervane.json")));
  ASSERT_TRUE(stored.contains("TivoDevices")) << stored.dump();
  // The address is the loopback one that Get connects from. The next five values are the fake
  // TiVo's swversion, identity, machine, platform and services, in that order.
  EXPECT_EQ(stored["TivoDevices"][0], nlohmann::json({"127.0.0.1", "20.7.4", "652-0001-TEST", "Living Room",
                                                      "tcd/Series5", "TiVoMediaServer:80/http", ""}));
}

// Started with --start, nobody is there to try again: a port in use is said, with what to
// do, and the process ends with status 1, so that a service manager restarts it.
TEST_F(ServiceEndToEnd, APortInUseIsReportedAndEndsAStartedProcessWithAFailure) {
  // The address stays zero, so the port is taken on every local address and clashes with whichever
  // one the server binds.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ASSERT_EQ(bind(holder, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  // Listening matters: on Linux, a socket that is bound but not listening may not stop another
  // bind when both use SO_REUSEADDR.
  ASSERT_EQ(listen(holder, 1), 0);

  TervaneProcess tervane({"--root", root.host(), "--start", "--no-screen"});
  std::optional<int> status = tervane.WaitForExit();
  ASSERT_TRUE(status) << tervane.Log();
  // This is the raw wait status, in which an exit with 1 is usually 256, so it has to be taken
  // apart by the macros.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status << tervane.Log();
  const std::string log = tervane.Log();
  EXPECT_NE(log.find("An error occurred while attempting to start the service."), std::string::npos) << log;
  EXPECT_NE(log.find("Sharing could not start, so Tervane ends with status 1: Port " + std::to_string(port) +
                     " is already in use by another program: stop that program, or choose another port in Settings."),
            std::string::npos)
      << log;
  close(holder);
}

// SIGTERM while a track streams to a client that stopped reading, and while a new TiVo's
// beacon exchange waits on a peer that never answers: status 0, and the device seen
// before is in the saved preferences.
TEST_F(ServiceEndToEnd, ASignalDuringAStreamOrAnExchangeEndsCleanly) {
  // Adds 16,777,216 zero bytes, more than the socket buffers between the two ends normally hold,
  // so the server still has data to send when the signal comes. The track's own bytes stay in
  // front.
  std::string longTrack = track + std::string(16 << 20, '\0');
  WriteHostFile(root.HostPathOf("/var/mobile/Media/iTunes_Control/Music/F00/harbour.mp3"), longTrack);
  std::string prefsFile = root.HostPathOf("/var/mobile/Library/Preferences/com.marrowfen.Tervane.json");
  {
    // The inner block ends the first process and frees the beacon port before the silent peer
    // below binds it.
    FakeTivoOnBeaconPort tivo;
    TervaneProcess tervane({"--root", root.host(), "--start", "--no-screen"});
    ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port")) << tervane.Log();
    std::string songs = Get(port, "/TiVoConnect?Command=QueryContainer&Container=Music%20on%20E2E/iTunes/Songs");
    std::optional<std::string> trackUrl = FirstFileUrl(songs);
    ASSERT_TRUE(trackUrl) << songs;

    // A bare connection, because the test must stop reading partway through the reply.
    int stream = testing_support::ConnectLoopback(port);
    std::string request = "GET " + *trackUrl + " HTTP/1.0\r\ntsn: 652-0001-TEST\r\n\r\n";
    ASSERT_EQ(send(stream, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char head[4096];
    ASSERT_GT(recv(stream, head, sizeof head, 0), 0);  // the track is on its way; nothing more is read
    // The stream is closed only afterwards, so the process has to end by itself and not because
    // its client left.
    EXPECT_EQ(tervane.EndWith(SIGTERM), 0) << tervane.Log();
    close(stream);
  }
  auto stored = nlohmann::json::parse(ReadHostFile(prefsFile));
  ASSERT_TRUE(stored.contains("TivoDevices")) << stored.dump();
  EXPECT_EQ(stored["TivoDevices"][0][2], "652-0001-TEST");

  // Nothing ever reads from or answers on this socket.
  int silentTivo = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(silentTivo, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in address = Loopback(kBeaconPort);
  ASSERT_EQ(bind(silentTivo, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silentTivo, 4), 0);
  TervaneProcess tervane({"--root", root.host(), "--start", "--no-screen"});
  ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port")) << tervane.Log();
  int client = testing_support::ConnectLoopback(port);
  // The first half saved 652-0001-TEST, so a tsn not seen before is needed to start another
  // exchange.
  std::string request = "GET /TiVoConnect?Command=QueryContainer&Container=%2F HTTP/1.0\r\ntsn: 777-NEW\r\n\r\n";
  ASSERT_EQ(send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // Blocks until the server connects, which ensures the signal arrives during the exchange. The
  // descriptor stays open past EndWith, so the peer's close cannot end the wait.
  int exchange = accept(silentTivo, nullptr, nullptr);  // the server asks who the new TiVo is
  ASSERT_GE(exchange, 0);
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0) << tervane.Log();
  close(exchange);
  close(client);
  close(silentTivo);
}

// Links that lead out of the shared folders are neither listed nor served, and the music
// side serves audio files only; a real file next to them still is.
TEST_F(ServiceEndToEnd, NothingOutsideTheSharedFoldersIsListedOrServed) {
  // A second temporary tree, declared before the process so that the link targets exist for as
  // long as it runs.
  testing_support::TempDeviceRoot outside;
  WriteHostFile(outside.host() + "/OutDir/secret.mp3", "secret");
  photo_fixtures::WritePicture(outside.host() + "/outside.jpg", 64, 48, photo_fixtures::kBlue);
  std::string downloads = root.HostPathOf("/var/mobile/Library/Downloads");
  WriteHostFile(downloads + "/inside.mp3", track);
  WriteHostFile(downloads + "/notes.txt", "not audio");
  // One link leads to a folder and the one below to a single file, so both kinds are covered.
  ASSERT_EQ(symlink((outside.host() + "/OutDir").c_str(), (downloads + "/OutDir").c_str()), 0);
  std::string camera = root.HostPathOf("/var/mobile/Media/DCIM/100APPLE");
  ASSERT_EQ(symlink((outside.host() + "/outside.jpg").c_str(), (camera + "/IMG_0002.JPG").c_str()), 0);

  TervaneProcess tervane({"--root", root.host(), "--start", "--no-screen"});
  ASSERT_TRUE(tervane.WaitForLog("Accepting clients on TCP port")) << tervane.Log();
  std::string roll =
      Get(port, "/TiVoConnect?Command=QueryContainer&Container=Photos%20on%20E2E/Camera%20Roll&Recurse=Yes");
  // Finding the real picture first shows that the listing worked; only then does the absence of
  // the linked one mean anything.
  EXPECT_NE(roll.find("IMG_0001"), std::string::npos) << roll;
  EXPECT_EQ(roll.find("IMG_0002"), std::string::npos) << roll;
  // Asks for the linked picture directly by its device path, since being left out of a listing
  // does not show that it is refused.
  EXPECT_TRUE(Body(Get(port, "/var/mobile/Media/DCIM/100APPLE/IMG_0002.JPG?Width=64&Height=48")).empty());
  std::string listed =
      Get(port, "/TiVoConnect?Command=QueryContainer&Container=Music%20on%20E2E/Downloads&Recurse=Yes");
  EXPECT_EQ(listed.find("secret"), std::string::npos) << listed;

  // Shows that this form of address does serve a real file, so the empty bodies below are not due
  // to a mistyped path.
  EXPECT_EQ(Body(Get(port, "/Music%20on%20E2E/Downloads/inside.mp3")), track);
  // Covers a song behind the linked folder, a real file that is not audio, and the same song by
  // its device path. Both files have content, so serving either would give a body that is not
  // empty.
  for (const char* refused : {"/Music%20on%20E2E/Downloads/OutDir/secret.mp3", "/Music%20on%20E2E/Downloads/notes.txt",
                              "/var/mobile/Library/Downloads/OutDir/secret.mp3"}) {
    EXPECT_EQ(Body(Get(port, refused)), "") << refused;
  }
  EXPECT_EQ(tervane.EndWith(SIGTERM), 0);
}

}  // namespace
