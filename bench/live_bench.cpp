// The live library over real folders, as a running service keeps it: the shared folders
// watched, each batch of changes loaded and handed on. Measured:
//  - a copy of 5,000 songs into the music folder: the time until the last is listed, the
//    CPU the server spent on it and its memory growth, against a cold load of the same
//    5,000 songs in the same run;
//  - one song added to a library of 100,000: the time from the file's appearance to a
//    listing that holds it, against a full reload of that library in the same run.
// A summary with the ratios follows the benchmark table. Run it inside a network
// namespace (scripts/run-benchmarks.sh via `make bench`).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "library/music/FolderMusicLibrary.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "photos/RenderSlots.h"
#include "prefs/TervanePrefs.h"
#include "service/LiveLibrary.h"
#include "tests/music/Mp3Fixtures.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCopied = 5000;
constexpr int kLarge = 100000;
const std::string kMusic = "/var/mobile/Media/iTunes_Control/Music";

// A small tagged MP3: an ID3v2.3 tag and four silent frames (the tests' building blocks).
std::string Song(int number) {
  using namespace mp3_fixtures;
  return Tag(3, Frame("TIT2", Text("Song " + std::to_string(number))) +
                    Frame("TPE1", Text("Artist " + std::to_string(number / 50))) +
                    Frame("TALB", Text("Album " + std::to_string(number / 10)))) +
         SilentFrames(4);
}

void WriteSong(const std::string& hostPath, int number) {
  stdfs::create_directories(stdfs::path(hostPath).parent_path());
  std::ofstream(hostPath, std::ios::binary) << Song(number);
}

double ProcessCpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds() {
  struct timespec now {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// A device root of its own with a live library following it; tells when a load has
// published as many tracks as a run waits for.
class LiveRoot {
 public:
  LiveRoot() {
    char pattern[] = "/tmp/tervane-live-bench-XXXXXX";
    root_ = mkdtemp(pattern);
    os::fs::SetDeviceRoot(root_);
    os::fs::PrepareDeviceRoot();
  }
  ~LiveRoot() {
    library_.reset();
    std::error_code ignored;
    stdfs::remove_all(root_, ignored);
  }
  std::string Host(const std::string& phonePath) const { return root_ + phonePath; }

  // Loads (the cache as the last load left it) and follows changes.
  void Start() {
    prefs_.LoadPreferences();
    library_ = std::make_unique<LiveLibrary>(prefs_, os::fs::Process(), library::MusicLibrary::Shared(), renderSlots_);
    served_.Publish(library_->Load());
    library_->Follow(served_);
  }
  void Stop() { library_.reset(); }
  size_t Tracks() const { return library_->GetCounts().tracks; }
  // Loads published since the start, the start's own not counted.
  int Publishes() const { return static_cast<int>(served_.Publications()) - 1; }
  // Waits until a published load shares `tracks` tracks; false after a minute.
  bool WaitForTracks(size_t tracks) {
    const auto giveUp = Clock::now() + std::chrono::minutes(1);
    for (uint64_t seen = served_.Publications(); Tracks() != tracks; seen = served_.Publications()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
      if (left.count() <= 0 || !served_.WaitBeyond(seen, left)) return Tracks() == tracks;
    }
    return true;
  }

 private:
  std::string root_;
  TervanePrefs prefs_;
  RenderSlots renderSlots_;
  ProviderSnapshot served_;
  std::unique_ptr<LiveLibrary> library_;
};

struct Summary {
  double copySeconds = 0;
  double copyServerCpu = 0;
  double copyColdLoadCpu = 0;
  long copyMemoryKiB = 0;
  int copyReloads = 0;
  double largeColdSeconds = 0;
  double largeFullReloadSeconds = 0;
  double largeAppearanceSeconds = 0;
} summary;

// 5,000 songs written into the watched music folder as fast as they can be, in 50
// folders; the server's CPU is the process's less the writer's own.
void BM_CopyOf5000Songs(benchmark::State& state) {
  for (auto _ : state) {
    LiveRoot root;
    root.Start();
    std::atomic<bool> copying{true};
    long baseline = ResidentKiB();
    std::atomic<long> peak{baseline};
    std::thread sampler([&] {
      while (copying) {
        long now = ResidentKiB();
        if (now > peak) peak = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const double cpuBefore = ProcessCpuSeconds();
    const int publishesBefore = root.Publishes();
    const auto start = Clock::now();
    double writerCpu = 0;
    std::thread writer([&] {
      const double begin = ThreadCpuSeconds();
      for (int i = 0; i < kCopied; ++i) {
        WriteSong(root.Host(kMusic + "/Copy " + std::to_string(i % 50) + "/" + std::to_string(i) + ".mp3"), i);
      }
      writerCpu = ThreadCpuSeconds() - begin;
    });
    writer.join();
    if (!root.WaitForTracks(kCopied)) state.SkipWithError("the copy was not listed");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double serverCpu = ProcessCpuSeconds() - cpuBefore - writerCpu;
    copying = false;
    sampler.join();
    state.SetIterationTime(seconds);
    summary.copySeconds = seconds;
    summary.copyServerCpu = serverCpu;
    summary.copyReloads = root.Publishes() - publishesBefore;
    summary.copyMemoryKiB = peak - baseline;

    // The reference: the same 5,000 songs loaded cold (every tag read), as a first start.
    root.Stop();
    stdfs::remove(root.Host("/var/mobile/Media/iTunes_Control/iTunes/MediaLibrary.sqlitedb"));
    const double coldBefore = ProcessCpuSeconds();
    root.Start();
    summary.copyColdLoadCpu = ProcessCpuSeconds() - coldBefore;
    state.counters["reloads"] = summary.copyReloads;
    state.counters["server_cpu_s"] = serverCpu;
    state.counters["cold_load_cpu_s"] = summary.copyColdLoadCpu;
    state.counters["rss_growth_MiB"] = static_cast<double>(summary.copyMemoryKiB) / 1024;
  }
}
BENCHMARK(BM_CopyOf5000Songs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One song added to a library of 100,000 (100 folders of 1,000), five times: from the
// file's appearance to a published catalogue that holds it. The reference: a full reload
// of the same library (every folder walked and every file looked at, tags from the
// cache), as a start does.
void BM_OneSongIn100000(benchmark::State& state) {
  LiveRoot root;
  for (int i = 0; i < kLarge; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/F%03d/%06d.mp3", i % 100, i);
    WriteSong(root.Host(kMusic + name), i);
  }
  auto cold = Clock::now();
  root.Start();
  summary.largeColdSeconds = std::chrono::duration<double>(Clock::now() - cold).count();
  int added = 0;
  double total = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    WriteSong(root.Host(kMusic + "/F042/new " + std::to_string(added) + ".mp3"), kLarge + added);
    ++added;
    if (!root.WaitForTracks(static_cast<size_t>(kLarge + added))) state.SkipWithError("the song was not listed");
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  summary.largeAppearanceSeconds = total / added;
  root.Stop();
  auto reload = Clock::now();
  root.Start();
  summary.largeFullReloadSeconds = std::chrono::duration<double>(Clock::now() - reload).count();
  state.counters["full_reload_s"] = summary.largeFullReloadSeconds;
}
BENCHMARK(BM_OneSongIn100000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintSummary() {
  std::printf("\nLive library summary\n");
  std::printf("  copy of %d songs: listed %.2f s after the copy began, in %d reloads\n", kCopied, summary.copySeconds,
              summary.copyReloads);
  std::printf("    server CPU %.2f s against %.2f s for a cold load of the same songs: ratio %.2f\n",
              summary.copyServerCpu, summary.copyColdLoadCpu, summary.copyServerCpu / summary.copyColdLoadCpu);
  std::printf("    resident memory grew by %.1f MiB at most\n", static_cast<double>(summary.copyMemoryKiB) / 1024);
  std::printf("  one song added to %d: listed after %.0f ms; a full reload takes %.0f ms: ratio %.3f\n", kLarge,
              summary.largeAppearanceSeconds * 1e3, summary.largeFullReloadSeconds * 1e3,
              summary.largeAppearanceSeconds / summary.largeFullReloadSeconds);
  std::printf("    (the first, cold load of the %d songs took %.1f s)\n", kLarge, summary.largeColdSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  os::SetLogThreshold(os::Level::Error);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
