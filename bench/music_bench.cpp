// Music sharing benchmarks over fixtures the program makes itself: 20,000 library tracks
// (small tagged MP3 files), 2,000 downloads, a few playlists, one 50 MB file and three
// 20-minute MP3s (constant bit rate, variable with a Xing table, variable without one).
// Measured: the first and the cached catalogue load, a 50-item page of the songs and of
// the recursive root listing, streaming 50 MB through a connection against
// sendfile(2) of the same file over the same kind of connection (loopback TCP), the two in
// turns, the time to the first byte of a Seek to the middle of a song against that of a
// plain request, a minute of FLAC transcoded to MP3 (audio seconds per CPU second, time to
// the first frame), and the catalogue's memory. A summary with the ratios follows the
// benchmark table.
// Run it inside a network namespace (scripts/run-benchmarks.sh via `make bench`).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/CountingAllocator.h"
#include "bench/support/DiscardingSink.h"
#include "http/Connection.h"
#include "library/music/FolderMusicLibrary.h"
#include "music/Music.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "tests/music/AudioFixtures.h"
#include "tests/music/Mp3Fixtures.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int kLibraryTracks = 20000;
constexpr int kDownloads = 2000;
constexpr size_t kStreamBytes = 50u * 1000 * 1000;
const std::string kStreamPath = "/var/mobile/Library/Downloads/stream/big.mp3";
const std::string kSeekPaths[] = {"/var/mobile/Library/Downloads/seek/constant.mp3",
                                  "/var/mobile/Library/Downloads/seek/xing.mp3",
                                  "/var/mobile/Library/Downloads/seek/walk.mp3"};
const std::string kFlacPath = "/var/mobile/Library/Downloads/transcode/minute.flac";  // 60 s, 44.1 kHz stereo
constexpr double kFlacSeconds = 60;
const char* const kSeekNames[] = {"constant bit rate", "variable, Xing table", "variable, no table"};

// ---------------------------------------------------------------------------------------
// Fixtures

std::string Frame(const std::string& id, const std::string& text) {
  std::string data = std::string(1, '\0') + text;
  std::string frame = id;
  for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>(data.size() >> shift);
  frame += std::string(2, '\0') + data;
  return frame;
}

std::string TaggedMp3(const std::string& title, const std::string& artist, const std::string& album,
                      const std::string& year, int frames) {
  std::string body = Frame("TIT2", title) + Frame("TPE1", artist) + Frame("TALB", album);
  if (!year.empty()) body += Frame("TYER", year);
  body += std::string(32, '\0');
  std::string file = "ID3\x03";
  file += std::string(2, '\0');
  for (int shift = 21; shift >= 0; shift -= 7) file += static_cast<char>((body.size() >> shift) & 0x7F);
  file += body;
  std::string frame(417, '\0');  // silent MPEG-1 Layer III, 128 kbit/s, 44.1 kHz
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\x64';
  for (int i = 0; i < frames; ++i) file += frame;
  return file;
}

void WriteFile(const stdfs::path& path, const std::string& bytes) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Fixtures {
  std::string root;
  std::string cacheHostPath;
  library::FolderMusicLibrary library;  // one library object, so its counts can be read
  std::shared_ptr<Music> music;         // loaded once for the page and streaming runs
  std::string middleSongUrl;            // anchor: the song in the middle of the titles
  std::string middleRootAnchor;         // anchor: the middle of the recursive root list

  void Make() {
    char pattern[] = "/tmp/tervane-music-bench-XXXXXX";
    root = mkdtemp(pattern);
    os::fs::SetDeviceRoot(root);
    os::fs::PrepareDeviceRoot();
    const std::string library = root + "/var/mobile/Media/iTunes_Control/Music";
    for (int i = 0; i < kLibraryTracks; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "F%02d/T%05d.mp3", i % 50, i);
      std::string title = "Song " + std::to_string((i * 7919) % kLibraryTracks) + " of the day";
      // 400 artists of 5 albums of 10 tracks each.
      WriteFile(library + "/" + name,
                TaggedMp3(title, "Artist " + std::to_string(i / 50), "Album " + std::to_string(i / 10), "", 4));
    }
    const std::string downloads = root + "/var/mobile/Library/Downloads";
    for (int i = 0; i < kDownloads; ++i) {
      WriteFile(downloads + "/Show " + std::to_string(i % 20) + "/Episode " + std::to_string(i) + ".mp3",
                TaggedMp3("Episode " + std::to_string(i), "Show " + std::to_string(i % 20), "Podcast", "2009", 2));
    }
    for (int p = 0; p < 10; ++p) {
      std::string playlist;
      for (int t = 0; t < 20; ++t) {
        int track = p * 20 + t;
        char path[96];
        std::snprintf(path, sizeof path, "/var/mobile/Media//iTunes_Control/Music/F%02d/T%05d.mp3", track % 50, track);
        playlist += std::string(path) + "\nArtist\nTitle " + std::to_string(track) + "\nAlbum\n\n\n";
      }
      WriteFile(root + "/var/mobile/Media/Playlists/List " + std::to_string(p), playlist);
    }
    // The file to stream: no tag, so the downloads scan reads only its first 10 bytes.
    std::string chunk(1 << 20, '\x55');
    stdfs::create_directories(stdfs::path(root + kStreamPath).parent_path());
    std::ofstream big(root + kStreamPath, std::ios::binary);
    for (size_t written = 0; written < kStreamBytes; written += chunk.size()) {
      big.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), kStreamBytes - written)));
    }
    big.close();
    // 20 minutes of frames each: the seek fixtures.
    const size_t frames = 20 * 60 * 44100 / 1152;
    std::vector<int> varying;
    for (size_t i = 0; i < frames; ++i) varying.push_back(i % 3 == 0 ? 320 : i % 3 == 1 ? 128 : 64);
    using mp3_fixtures::SeekTable;
    WriteFile(root + kSeekPaths[0], mp3_fixtures::Stream(std::vector<int>(frames, 128), SeekTable::kNone, 4096).bytes);
    WriteFile(root + kSeekPaths[1], mp3_fixtures::Stream(varying, SeekTable::kXing, 4096).bytes);
    WriteFile(root + kSeekPaths[2], mp3_fixtures::Stream(varying, SeekTable::kNone, 4096).bytes);
    stdfs::create_directories(stdfs::path(root + kFlacPath).parent_path());
    if (!audio_fixtures::WriteTone(root + kFlacPath, "flac", "flac", 44100, 2, kFlacSeconds)) std::abort();
    cacheHostPath = root + "/var/mobile/Media/iTunes_Control/iTunes/MediaLibrary.sqlitedb";
  }

  std::shared_ptr<Music> Load() {
    auto loaded = std::make_shared<Music>();
    loaded->setRootContainer("Music");
    loaded->setMusicLibrary(&library);
    loaded->LoadMusicEntries();
    return loaded;
  }

  void Prepare() {
    music = Load();
    const MusicEntryList& songs = music->GetTrackEntries();
    middleSongUrl = *songs[songs.size() / 2]->path;
    EntryView everything;
    music->ListContainer("Music", true, everything);
    middleRootAnchor = *everything[everything.size() / 2].path;
  }
};

Fixtures fixtures;

// Figures kept for the summary.
struct Summary {
  double firstLoadSeconds = 0, cachedLoadSeconds = 0, restartLoadSeconds = 0;
  size_t firstTagsRead = 0, cachedTagsRead = 0, tracks = 0;
  long long catalogueBytes = 0;
  long long libraryBytes = 0;
  double handlerBytesPerSecond = 0, sendfileBytesPerSecond = 0;
  double handlerCpuPerMB = 0, sendfileCpuPerMB = 0;  // sending thread, seconds per MB
  double streamRateRatio = 0, streamCpuRatio = 0;    // medians over interleaved pairs
  double songsPageSeconds = 0, rootPageSeconds = 0;
  double firstByteSeconds[3] = {}, seekFirstByteSeconds[3] = {};  // by seek fixture
  double transcodeAudioPerCpuSecond = 0, transcodeFirstChunkSeconds = 0;
} summary;

using bench::DiscardingSink;

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------------------
// Catalogue

void BM_FirstCatalogueLoad(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    stdfs::remove(fixtures.cacheHostPath);
    state.ResumeTiming();
    double start = WallSeconds();
    std::shared_ptr<Music> loaded = fixtures.Load();
    total += WallSeconds() - start;
    benchmark::DoNotOptimize(loaded);
  }
  summary.firstLoadSeconds = total / static_cast<double>(state.iterations());
  summary.firstTagsRead = fixtures.library.LastScan().tagsRead;
  state.counters["tracks"] = static_cast<double>(fixtures.library.LastScan().tracks);
  state.counters["tagsRead"] = static_cast<double>(summary.firstTagsRead);
}
BENCHMARK(BM_FirstCatalogueLoad)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CachedCatalogueLoad(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    double start = WallSeconds();
    std::shared_ptr<Music> loaded = fixtures.Load();
    total += WallSeconds() - start;
    benchmark::DoNotOptimize(loaded);
  }
  summary.cachedLoadSeconds = total / static_cast<double>(state.iterations());
  summary.cachedTagsRead = fixtures.library.LastScan().tagsRead;
  summary.tracks = fixtures.library.LastScan().tracks;
  state.counters["tracks"] = static_cast<double>(summary.tracks);
  state.counters["tagsRead"] = static_cast<double>(summary.cachedTagsRead);
}
BENCHMARK(BM_CachedCatalogueLoad)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A restart: a new library lists the tracks its cache holds, without walking the folder.
void BM_RestartCatalogueLoad(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    double start = WallSeconds();
    library::FolderMusicLibrary restarted;
    auto loaded = std::make_shared<Music>();
    loaded->setRootContainer("Music");
    loaded->setMusicLibrary(&restarted);
    if (!loaded->LoadCachedTracks()) state.SkipWithError("nothing cached");
    loaded->LoadMusicEntries();
    total += WallSeconds() - start;
    benchmark::DoNotOptimize(loaded);
  }
  summary.restartLoadSeconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RestartCatalogueLoad)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the music library keeps of every track between queries (path, stamp and tags), read
// back from its cache as at a restart; the query it gives is let go.
void BM_LibraryMemory(benchmark::State& state) {
  for (auto _ : state) {
    long long before = bench::LiveBytes();
    auto library = std::make_unique<library::FolderMusicLibrary>();
    if (!library->CachedQuery()) state.SkipWithError("nothing cached");
    summary.libraryBytes = bench::LiveBytes() - before;
    benchmark::DoNotOptimize(library);
  }
  state.counters["libraryMiB"] = static_cast<double>(summary.libraryBytes) / (1 << 20);
}
BENCHMARK(BM_LibraryMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatalogueMemory(benchmark::State& state) {
  for (auto _ : state) {
    long long before = bench::LiveBytes();
    std::shared_ptr<Music> loaded = fixtures.Load();
    summary.catalogueBytes = bench::LiveBytes() - before;
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["catalogueMiB"] = static_cast<double>(summary.catalogueBytes) / (1 << 20);
  state.counters["bytesPerEntry"] =
      static_cast<double>(summary.catalogueBytes) / static_cast<double>(kLibraryTracks + kDownloads);
}
BENCHMARK(BM_CatalogueMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------
// Listings

void RunPage(benchmark::State& state, const std::string& container, const std::string& anchor, bool recursive,
             double& seconds) {
  size_t bytes = 0;
  double start = WallSeconds();
  for (auto _ : state) {
    DiscardingSink delegate;
    Reply reply = fixtures.music->QueryContainer(
        {.container = container, .itemCount = 50, .anchorItem = anchor, .recursive = recursive});
    delegate.Take(reply);
    bytes = delegate.bytes;
  }
  seconds = (WallSeconds() - start) / static_cast<double>(state.iterations());
  state.counters["replyBytes"] = static_cast<double>(bytes);
}

void BM_SongsPageInTheMiddle(benchmark::State& state) {
  RunPage(state, "Music/iTunes/Songs", fixtures.middleSongUrl, false, summary.songsPageSeconds);
}
BENCHMARK(BM_SongsPageInTheMiddle)->Unit(benchmark::kMicrosecond);

void BM_RecursiveRootPageInTheMiddle(benchmark::State& state) {
  RunPage(state, "Music", fixtures.middleRootAnchor, true, summary.rootPageSeconds);
}
BENCHMARK(BM_RecursiveRootPageInTheMiddle)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------
// Streaming: one loopback TCP connection per iteration, read and discarded by a client
// thread; the sending side runs on the benchmark thread.

// The reader stands for a TiVo, a machine of its own: it and the sending side are kept on
// processors of their own, so the scheduler does not put them on one by chance. Nothing
// happens on a machine with a single processor.
void PinToProcessor(int processor) {
  if (static_cast<int>(std::thread::hardware_concurrency()) <= processor) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(processor, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// A thread's scheduling state from /proc ('R' running, 'S' asleep, ...), or 0.
char ThreadState(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name = line.rfind(')');
  return name == std::string::npos || name + 2 >= line.size() ? 0 : line[name + 2];
}

class Loopback {
 public:
  Loopback() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("loopback listener");
      std::exit(1);
    }
    port_ = address.sin_port;
  }
  ~Loopback() { close(listener_); }

  // Connects a reader that sends `request` and discards everything until the sender
  // closes; returns the accepted (sending) end. `received` is set when the reader ends.
  int Connect(const std::string& request, std::thread& reader, size_t& received) {
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = port_;
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::perror("loopback connect");
      std::exit(1);
    }
    int server = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    std::atomic<pid_t> readerId{0};
    reader = std::thread([client, request, &received, &readerId] {
      PinToProcessor(1);
      std::vector<char> buffer(1 << 18);
      readerId = gettid();
      (void)!write(client, request.data(), request.size());
      size_t total = 0;
      ssize_t count;
      while ((count = read(client, buffer.data(), buffer.size())) > 0) total += static_cast<size_t>(count);
      received = total;
      close(client);
    });
    // Every transfer starts with the reader asleep in its read, as a TiVo waits for the
    // reply it asked for: whether the reader happened to be awake still when the first
    // bytes came would otherwise change the pace of the whole transfer.
    while (readerId == 0) std::this_thread::yield();
    while (ThreadState(readerId) != 'S') std::this_thread::yield();
    return server;
  }

 private:
  int listener_ = -1;
  in_port_t port_ = 0;
};

// One 50 MB transfer, through a connection or by bare sendfile(2).
struct Transfer {
  double wallSeconds = 0;
  double cpuSeconds = 0;  // the sending thread's
  size_t received = 0;
};

Transfer StreamOnce(Loopback& loopback, bool throughConnection) {
  Transfer transfer;
  std::thread reader;
  const double wallStart = WallSeconds();
  const int server =
      loopback.Connect(throughConnection ? "GET " + kStreamPath + " HTTP/1.0\r\n\r\n" : "GET / HTTP/1.0\r\n\r\n",
                       reader, transfer.received);
  const double cpuStart = ThreadCpuSeconds();
  if (throughConnection) {
    Connection connection(server);
    auto providers = std::make_shared<ContentProviders>();
    providers->Add(fixtures.music);
    connection.setProviders(providers);
    connection.Serve();
  } else {
    // The request is read first: a socket closed with bytes unread is reset, and the
    // reset can overtake the reply's last bytes.
    char request[256];
    (void)!recv(server, request, sizeof request, 0);
    const int file = open((fixtures.root + kStreamPath).c_str(), O_RDONLY | O_CLOEXEC);
    off_t offset = 0;
    while (static_cast<size_t>(offset) < kStreamBytes) {
      if (sendfile(server, file, &offset, kStreamBytes - static_cast<size_t>(offset)) <= 0) break;
    }
    close(file);
    close(server);
  }
  transfer.cpuSeconds = ThreadCpuSeconds() - cpuStart;
  reader.join();
  transfer.wallSeconds = WallSeconds() - wallStart;
  return transfer;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each iteration makes one transfer of each kind, in turn first, so a swing of the
// machine falls on both; the ratios are the medians over the pairs.
void BM_StreamAgainstSendfile(benchmark::State& state) {
  Loopback loopback;
  cpu_set_t before;
  pthread_getaffinity_np(pthread_self(), sizeof before, &before);
  PinToProcessor(0);
  std::vector<double> handlerRates, sendfileRates, rateRatios, cpuRatios;
  double handlerCpu = 0, sendfileCpu = 0;
  size_t handlerBytes = 0, sendfileBytes = 0;
  for (auto _ : state) {
    const bool handlerFirst = handlerRates.size() % 2 == 0;
    const Transfer first = StreamOnce(loopback, handlerFirst);
    const Transfer second = StreamOnce(loopback, !handlerFirst);
    const Transfer& handler = handlerFirst ? first : second;
    const Transfer& bare = handlerFirst ? second : first;
    if (handler.received < kStreamBytes || bare.received < kStreamBytes) state.SkipWithError("short reply");
    handlerRates.push_back(static_cast<double>(handler.received) / handler.wallSeconds);
    sendfileRates.push_back(static_cast<double>(bare.received) / bare.wallSeconds);
    rateRatios.push_back(handlerRates.back() / sendfileRates.back());
    cpuRatios.push_back((handler.cpuSeconds / static_cast<double>(handler.received)) /
                        (bare.cpuSeconds / static_cast<double>(bare.received)));
    handlerCpu += handler.cpuSeconds;
    sendfileCpu += bare.cpuSeconds;
    handlerBytes += handler.received;
    sendfileBytes += bare.received;
  }
  pthread_setaffinity_np(pthread_self(), sizeof before, &before);
  state.SetBytesProcessed(static_cast<int64_t>(handlerBytes + sendfileBytes));
  summary.handlerBytesPerSecond = Median(handlerRates);
  summary.sendfileBytesPerSecond = Median(sendfileRates);
  summary.streamRateRatio = Median(rateRatios);
  summary.handlerCpuPerMB = handlerCpu / (static_cast<double>(handlerBytes) / 1e6);
  summary.sendfileCpuPerMB = sendfileCpu / (static_cast<double>(sendfileBytes) / 1e6);
  summary.streamCpuRatio = Median(cpuRatios);
  state.counters["rate_ratio"] = summary.streamRateRatio;
  state.counters["cpu_ratio"] = summary.streamCpuRatio;
}
BENCHMARK(BM_StreamAgainstSendfile)->Iterations(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------
// Seek: the time to the reply's head, where the file's layout is read and the frame
// found; the sending after it is the same as a plain request's.

void BM_FirstByte(benchmark::State& state) {
  const auto fixture = static_cast<size_t>(state.range(0));
  const bool seeking = state.range(1) != 0;
  FileQuery query;
  if (seeking) query.seek = std::to_string(10 * 60 * 1000);  // the middle
  double wall = 0;
  for (auto _ : state) {
    double start = WallSeconds();
    const Reply reply = fixtures.music->SendFile(kSeekPaths[fixture], query);
    wall += WallSeconds() - start;
    if (reply.head.empty()) state.SkipWithError("no reply");
  }
  (seeking ? summary.seekFirstByteSeconds : summary.firstByteSeconds)[fixture] =
      wall / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FirstByte)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"file", "seek"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// ---------------------------------------------------------------------------------------
// Transcoding: a minute of FLAC to MP3 at 320 kbit/s, whole, and to its first frames.

void BM_TranscodeWhole(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    DiscardingSink out;
    double start = ThreadCpuSeconds();
    Reply reply = fixtures.music->SendFile(kFlacPath, {});
    out.Take(reply);
    cpu += ThreadCpuSeconds() - start;
    if (out.bytes < 2'000'000) state.SkipWithError("short reply");
  }
  summary.transcodeAudioPerCpuSecond = kFlacSeconds * static_cast<double>(state.iterations()) / cpu;
  state.counters["audio_s_per_cpu_s"] = summary.transcodeAudioPerCpuSecond;
}
BENCHMARK(BM_TranscodeWhole)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TranscodeFirstChunk(benchmark::State& state) {
  double wall = 0;
  for (auto _ : state) {
    DiscardingSink out(2);  // the head and the first piece
    double start = WallSeconds();
    Reply reply = fixtures.music->SendFile(kFlacPath, {});
    out.Take(reply);
    wall += WallSeconds() - start;
  }
  summary.transcodeFirstChunkSeconds = wall / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TranscodeFirstChunk)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintSummary() {
  std::printf("\nMusic summary (%zu library tracks, %d downloads)\n", summary.tracks, kDownloads);
  std::printf("  catalogue load, first:  %8.3f s  (%zu files' tags read)\n", summary.firstLoadSeconds,
              summary.firstTagsRead);
  std::printf("  catalogue load, cached: %8.3f s  (%zu files' tags read)\n", summary.cachedLoadSeconds,
              summary.cachedTagsRead);
  std::printf("  catalogue load, restart:%8.3f s  (from the cache, no walk; %.2f of the cached load)\n",
              summary.restartLoadSeconds, summary.restartLoadSeconds / summary.cachedLoadSeconds);
  std::printf("  catalogue memory:       %8.2f MiB (%.0f bytes per track or download)\n",
              static_cast<double>(summary.catalogueBytes) / (1 << 20),
              static_cast<double>(summary.catalogueBytes) / (kLibraryTracks + kDownloads));
  std::printf("  library memory:         %8.2f MiB (%.0f bytes per library track)\n",
              static_cast<double>(summary.libraryBytes) / (1 << 20),
              static_cast<double>(summary.libraryBytes) / kLibraryTracks);
  std::printf("  50-item page, songs:    %8.1f us\n", summary.songsPageSeconds * 1e6);
  std::printf("  50-item page, root -R:  %8.1f us\n", summary.rootPageSeconds * 1e6);
  std::printf("  streaming 50 MB: handler %.0f MB/s, sendfile %.0f MB/s (medians), ratio %.2f (median of pairs)\n",
              summary.handlerBytesPerSecond / 1e6, summary.sendfileBytesPerSecond / 1e6, summary.streamRateRatio);
  std::printf("  sending CPU per MB:      handler %.3f ms, sendfile %.3f ms, ratio %.2f (median of pairs)\n",
              summary.handlerCpuPerMB * 1e3, summary.sendfileCpuPerMB * 1e3, summary.streamCpuRatio);
  std::printf(
      "  transcoding FLAC to 320 kbit/s MP3: %.0fx real time per CPU second (a TiVo needs 1x); first\n"
      "    MP3 frame after %.1f ms\n",
      summary.transcodeAudioPerCpuSecond, summary.transcodeFirstChunkSeconds * 1e3);
  for (size_t i = 0; i < 3; ++i) {
    std::printf("  first byte, 20-min %-23s plain %8.1f us, Seek to the middle %8.1f us, ratio %.2f\n",
                (std::string(kSeekNames[i]) + ":").c_str(), summary.firstByteSeconds[i] * 1e6,
                summary.seekFirstByteSeconds[i] * 1e6, summary.seekFirstByteSeconds[i] / summary.firstByteSeconds[i]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  os::SetLogThreshold(os::Level::Error);
  benchmark::Initialize(&argc, argv);
  fixtures.Make();
  // Fill the tag cache and load the catalogue that the page and streaming runs use.
  fixtures.Prepare();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  std::error_code ignored;
  stdfs::remove_all(fixtures.root, ignored);
  return 0;
}
