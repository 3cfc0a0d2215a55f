// A TiVo's session against the real program: one client, one request at a time, in the
// order a TiVo browses (the root, the music share, iTunes, Artists, an artist, Albums, an
// album's page, a song and the same song with a Seek, the photo folder, then a slideshow of 20
// twelve-megapixel camera photos at 1920 x 1080 with their 120 x 90 thumbnails). Each
// request is timed from the connect to the reply's last byte, as a TiVo reads it.
//
// The reference runs the same sequence in the same rounds, taking turns with the program
// so a changing machine load falls on both: by default a minimal server in this process
// that answers each request with the bytes the program sent for it (what serving costs
// beyond the network); with TERVANE_BENCH_REFERENCE set, another build of the program
// (to weigh a change). The photos are timed cold (their first request, drawn) and warm
// (later rounds, from the render cache).
// Run it inside a network namespace (scripts/run-benchmarks.sh via `make bench`).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include <vips/vips8>

#include "tests/music/Mp3Fixtures.h"
#include "tests/support/Loopback.h"
#include "tests/support/TervaneProcess.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kArtists = 30, kAlbumsPerArtist = 4, kSongsPerAlbum = 5;
constexpr int kSongFrames = 400;  // about 10 s each
constexpr int kPhotos = 20;
constexpr int kRounds = 60;
constexpr const char* kIdentity = "tsn: 6520001BENCH01\r\n";

std::string Encoded(std::string text) {
  std::string out;
  for (char c : text) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

// A TCP port nobody listens on now.
uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

void Write(const std::string& path, const std::string& bytes) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The library, the camera roll and the settings of one device root.
void MakeFixture(const std::string& root) {
  using namespace mp3_fixtures;
  const std::string frames = SilentFrames(kSongFrames);
  int file = 0;
  for (int artist = 0; artist < kArtists; ++artist) {
    for (int album = 0; album < kAlbumsPerArtist; ++album) {
      for (int song = 0; song < kSongsPerAlbum; ++song, ++file) {
        const std::string tag =
            Tag(3, Frame("TIT2", Text("Song " + std::to_string(song))) +
                       Frame("TPE1", Text("Artist " + std::to_string(artist))) +
                       Frame("TALB", Text("Album " + std::to_string(artist) + "-" + std::to_string(album))) +
                       Frame("TRCK", Text(std::to_string(song + 1))));
        char name[96];
        std::snprintf(name, sizeof name, "/var/mobile/Media/iTunes_Control/Music/F%02d/T%04d.mp3", file % 50, file);
        Write(root + name, tag + frames);
      }
    }
  }
  for (int photo = 0; photo < kPhotos; ++photo) {
    char name[96];
    std::snprintf(name, sizeof name, "/var/mobile/Media/DCIM/100APPLE/IMG_%04d.JPG", photo + 1);
    stdfs::create_directories(stdfs::path(root + name).parent_path());
    // A gradient with some noise, so the picture costs what a photo's detail costs.
    vips::VImage picture =
        (vips::VImage::xyz(4032, 3024)[0] * (photo + 1) % 256)
            .bandjoin({vips::VImage::gaussnoise(4032, 3024, vips::VImage::option()->set("sigma", 40)),
                       vips::VImage::xyz(4032, 3024)[1] % 256});
    picture.cast(VIPS_FORMAT_UCHAR).jpegsave((root + name).c_str(), vips::VImage::option()->set("Q", 90));
  }
}

void WriteSettings(const std::string& root, uint16_t port) {
  Write(root + "/var/mobile/Library/Preferences/com.marrowfen.Tervane.json",
        "{\"Name\": \"Bench\", \"Network.Broadcast\": \"127.255.255.255\", \"Network.Port\": \"" +
            std::to_string(port) +
            "\", \"Photos.Container\": \"Photos on Bench\", \"Music.Container\": \"Music on Bench\"}");
}

// One request of the sequence.
struct Step {
  std::string name;
  std::string target;
};

// The container Urls (or, with `files`, the file Urls) of a listing, in order.
std::vector<std::string> Urls(const std::string& listing, bool files) {
  std::vector<std::string> urls;
  std::regex url("<Url>([^<]*)</Url>");
  for (std::sregex_iterator it(listing.begin(), listing.end(), url), end; it != end; ++it) {
    std::string value = std::regex_replace((*it)[1].str(), std::regex("&amp;"), "&");
    if (value.starts_with("/TiVoConnect") != files)
      urls.push_back(value.starts_with("/") || !files ? value : "/" + value);
  }
  return urls;
}

// Walks the program's listings as a TiVo does to find each request of the sequence.
std::optional<std::vector<Step>> Discover(uint16_t port) {
  auto get = [port](const std::string& target) { return testing_support::HttpGet(port, target, kIdentity); };
  const std::string query = "/TiVoConnect?Command=QueryContainer&Container=";
  std::vector<Step> steps{{"root", query + "%2F"},
                          {"music share", query + Encoded("Music on Bench")},
                          {"iTunes", query + Encoded("Music on Bench/iTunes")},
                          {"Artists", query + Encoded("Music on Bench/iTunes/Artists") + "&ItemCount=50"}};
  const std::vector<std::string> artists = Urls(get(steps.back().target), false);
  if (artists.size() < 10) return std::nullopt;
  steps.push_back({"an artist", artists[9] + "&ItemCount=50"});
  steps.push_back({"Albums", query + Encoded("Music on Bench/iTunes/Albums") + "&ItemCount=50"});
  const std::vector<std::string> albums = Urls(get(steps.back().target), false);
  if (albums.size() < 10) return std::nullopt;
  steps.push_back({"an album's page", albums[9] + "&ItemCount=50"});
  const std::vector<std::string> songs = Urls(get(steps.back().target), true);
  if (songs.size() != kSongsPerAlbum) return std::nullopt;
  steps.push_back({"a song", songs.front()});
  steps.push_back(
      {"the song, Seek", songs.front() + (songs.front().find('?') == std::string::npos ? "?" : "&") + "Seek=5000"});
  steps.push_back({"Camera Roll folder", query + Encoded("Photos on Bench/Camera Roll/100APPLE") + "&ItemCount=50"});
  const std::vector<std::string> photos = Urls(get(steps.back().target), true);
  if (photos.size() != kPhotos) return std::nullopt;
  for (const std::string& photo : photos) {
    const std::string sep = photo.find('?') == std::string::npos ? "?" : "&";
    steps.push_back({"photo 1920x1080", photo + sep + "Width=1920&Height=1080"});
    steps.push_back({"thumbnail 120x90", photo + sep + "Width=120&Height=90"});
  }
  return steps;
}

// The reply of one GET, read to its end, and how long it took from the connect.
double TimedGet(uint16_t port, const std::string& target, std::string* reply = nullptr) {
  const auto start = Clock::now();
  std::string bytes = testing_support::HttpGet(port, target, kIdentity);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (bytes.empty()) {
    std::fprintf(stderr, "no reply to %s\n", target.c_str());
    std::exit(1);
  }
  if (reply) *reply = std::move(bytes);
  return seconds;
}

// Answers each target with the bytes recorded for it: an accept, the head read, a send.
class ReplayServer {
 public:
  explicit ReplayServer(std::map<std::string, std::string> replies) : replies_(std::move(replies)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 16) != 0) std::exit(1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ReplayServer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  void Serve() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t count = recv(client, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        head.append(buffer, static_cast<size_t>(count));
      }
      const size_t start = head.find(' ') + 1;
      const auto found = replies_.find(head.substr(start, head.find(' ', start) - start));
      if (found != replies_.end()) {
        const std::string& reply = found->second;
        for (size_t sent = 0; sent < reply.size();) {
          const ssize_t count = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
          if (count <= 0) break;
          sent += static_cast<size_t>(count);
        }
      }
      close(client);
      if (stop_) return;
    }
  }

  std::map<std::string, std::string> replies_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A running program on its own copy of the fixture.
struct Program {
  Program(const std::string& binary, const std::string& root, uint16_t port)
      : process(binary, {"--root", root, "--start", "--no-screen"}), port(port) {
    if (!process.WaitForLog("Sharing is on at", std::chrono::seconds(120))) {
      std::fprintf(stderr, "%s did not start:\n%s\n", binary.c_str(), process.Log().c_str());
      std::exit(1);
    }
  }
  testing_support::TervaneProcess process;
  uint16_t port;
};

double Percentile(std::vector<double> samples, double part) {
  std::sort(samples.begin(), samples.end());
  const size_t at = static_cast<size_t>(part * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

double LoadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

}  // namespace

int main(int, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  const char* referenceBinary = std::getenv("TERVANE_BENCH_REFERENCE");
  const char* binaryOverride = std::getenv("TERVANE_BENCH_BINARY");
  const std::string binary = binaryOverride ? binaryOverride : TERVANE_BINARY;
  char pattern[] = "/tmp/tervane-session-XXXXXX";
  const std::string work = mkdtemp(pattern);
  const std::string root = work + "/program", referenceRoot = work + "/reference";
  MakeFixture(root);
  if (referenceBinary) stdfs::copy(root, referenceRoot, stdfs::copy_options::recursive);
  const uint16_t port = FreePort();
  WriteSettings(root, port);
  auto program = std::make_unique<Program>(binary, root, port);
  std::unique_ptr<Program> referenceProgram;
  if (referenceBinary) {
    const uint16_t referencePort = FreePort();
    WriteSettings(referenceRoot, referencePort);
    referenceProgram = std::make_unique<Program>(referenceBinary, referenceRoot, referencePort);
  }
  // The first scan is done once the listing shows every song.
  std::optional<std::vector<Step>> steps;
  for (int tries = 0; tries < 600 && !steps; ++tries) {
    steps = Discover(port);
    if (!steps) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!steps) {
    std::fprintf(stderr, "the listings never showed the fixture\n");
    return 1;
  }

  std::map<std::string, std::vector<double>> mine, theirs;  // seconds by step name
  std::map<std::string, std::string> replies;
  std::unique_ptr<ReplayServer> replay;
  const double loadBefore = LoadAverage();
  for (int round = 0; round <= kRounds; ++round) {
    auto run = [&](bool reference) {
      const uint16_t to = reference ? (referenceProgram ? referenceProgram->port : replay->port()) : port;
      for (const Step& step : *steps) {
        std::string* keep = !reference && round == 0 ? &replies[step.target] : nullptr;
        const double seconds = TimedGet(to, step.target, keep);
        std::string name = step.name;
        if (step.name.starts_with("photo ") || step.name.starts_with("thumbnail"))
          name += round == 0 ? " cold" : " warm";
        (reference ? theirs : mine)[name].push_back(seconds);
      }
    };
    // Round 0 draws every photo for the first time (and records the replies to replay).
    if (round == 0 || round % 2 == 1) {
      run(false);
      if (!referenceProgram && !replay) replay = std::make_unique<ReplayServer>(replies);
      run(true);
    } else {
      run(true);
      run(false);
    }
  }
  const double loadAfter = LoadAverage();

  std::printf("\nA TiVo's session, %d rounds (load average %.2f before, %.2f after)\n", kRounds, loadBefore, loadAfter);
  std::printf("reference: %s\n", referenceBinary ? referenceBinary : "the same replies from a minimal server");
  std::printf("%-24s %10s %10s %10s %10s %9s\n", "step", "p50 ms", "p99 ms", "ref p50", "ref p99", "p99 ratio");
  std::vector<std::string> order;
  for (const Step& step : *steps) {
    for (const char* suffix : {"", " cold", " warm"}) {
      const std::string name = step.name + suffix;
      if (mine.contains(name) && std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    }
  }
  for (const std::string& name : order) {
    const double p50 = Percentile(mine[name], 0.5) * 1e3, p99 = Percentile(mine[name], 0.99) * 1e3;
    const double r50 = Percentile(theirs[name], 0.5) * 1e3, r99 = Percentile(theirs[name], 0.99) * 1e3;
    std::printf("%-24s %10.3f %10.3f %10.3f %10.3f %9.2f\n", name.c_str(), p50, p99, r50, r99, p99 / r99);
  }
  program.reset();
  referenceProgram.reset();
  stdfs::remove_all(work);
  return 0;
}
