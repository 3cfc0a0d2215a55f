// Music listings against the size of the library: the same requests over a catalogue of
// 20,000 and of 100,000 library tracks (400 and 2,000 artists of 5 albums of 10 tracks),
// built in memory, so only the listing is measured. Measured per size: a 50-item page of
// the songs at an anchor in the middle, the first 50-item page of the recursive music
// listing with folders filtered out, the same shuffled, the same at an anchor in the
// middle, a shuffled page anchored at a song in the middle of the library (asked again, as
// a TiVo paging on through the same shuffle does, and with a new seed each time), and the
// whole recursive listing (time per item, and the most memory it needed
// beyond the catalogue). The summary gives each figure at both sizes and their ratio: a
// listing flat in the library's size stays near 1.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/CountingAllocator.h"
#include "bench/support/DiscardingSink.h"
#include "music/Music.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "tests/music/FixedMusicLibrary.h"

namespace {

constexpr int kSizes[] = {20000, 100000};

using bench::DiscardingSink;

struct Catalogue {
  testing_support::FixedMusicLibrary library;
  std::shared_ptr<Music> music;
  std::string middleSong;  // the path of the song in the middle of the titles

  explicit Catalogue(int tracks) {
    for (int i = 0; i < tracks; ++i) {
      char file[64];
      std::snprintf(file, sizeof file, "F%03d/T%06d.mp3", i % 500, i);
      std::string title = "Song " + std::to_string((i * 7919) % tracks) + " of the day";
      library.Add(title, "Artist " + std::to_string(i / 50), "Album " + std::to_string(i / 10), file, 180000);
    }
    music = std::make_shared<Music>();
    music->setRootContainer("Music");
    music->setMusicLibrary(&library);
    music->LoadMusicEntries();
    const MusicEntryList& songs = music->GetTrackEntries();
    middleSong = *songs[songs.size() / 2]->path;
  }
};

Catalogue& CatalogueOf(int index) {
  static Catalogue small(kSizes[0]);
  static Catalogue large(kSizes[1]);
  return index == 0 ? small : large;
}

enum Request {
  kSongsPage,
  kRecursivePage,
  kRecursiveShuffled,
  kRecursiveAnchored,
  kShuffledAnchored,
  kShuffledAnchoredNewSeed,
  kRecursiveWhole,
  kRequests
};
const char* const kRequestNames[] = {"50-item page of the songs, anchor in the middle",
                                     "recursive, folders out, first 50 items",
                                     "recursive, folders out, shuffled, 50 items",
                                     "recursive, folders out, anchor in the middle, 50 items",
                                     "shuffled, anchor a middle song, 50 items (a TiVo's next page)",
                                     "the same, a new seed each time (a first page)",
                                     "recursive, folders out, whole list"};

ContainerQuery QueryOf(Request request, const Catalogue& catalogue) {
  ContainerQuery query{.container = "Music", .itemCount = 50, .recursive = true, .filter = "audio%2F*"};
  switch (request) {
    case kSongsPage:
      return {.container = "Music/iTunes/Songs", .itemCount = 50, .anchorItem = catalogue.middleSong};
    case kRecursiveShuffled:
      query.sortOrder = "Random";
      query.randomSeed = 12345;
      break;
    case kRecursiveAnchored:
      query.anchorItem = catalogue.middleSong;
      break;
    case kShuffledAnchored:
    case kShuffledAnchoredNewSeed:
      query.sortOrder = "Random";
      query.randomSeed = 12345;
      query.anchorItem = catalogue.middleSong;
      break;
    case kRecursiveWhole:
      query.itemCount = 0;
      break;
    default:
      break;
  }
  return query;
}

struct Figure {
  double seconds = 0;
  size_t items = 0;
  long long peakBytes = 0;
};
Figure figures[kRequests][2];

void BM_Listing(benchmark::State& state) {
  const auto request = static_cast<Request>(state.range(0));
  const int size = static_cast<int>(state.range(1));
  const Catalogue& catalogue = CatalogueOf(size);
  ContainerQuery query = QueryOf(request, catalogue);
  size_t bytes = 0;
  long long peak = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    DiscardingSink delegate;
    bench::ResetPeak();
    const long long before = bench::LiveBytes();
    if (request == kShuffledAnchoredNewSeed) ++query.randomSeed;
    Reply reply = catalogue.music->QueryContainer(query);
    delegate.Take(reply);
    peak = std::max(peak, bench::PeakBytes() - before);
    bytes = delegate.bytes;
  }
  Figure& figure = figures[request][size];
  figure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                   static_cast<double>(state.iterations());
  figure.peakBytes = peak;
  figure.items = request == kRecursiveWhole ? catalogue.music->GetTrackEntries().size() : 50;
  state.SetLabel(std::to_string(kSizes[size]) + " tracks");
  state.counters["replyBytes"] = static_cast<double>(bytes);
  state.counters["peakKiB"] = static_cast<double>(peak) / 1024;
}
BENCHMARK(BM_Listing)
    ->ArgsProduct({{kSongsPage, kRecursivePage, kRecursiveShuffled, kRecursiveAnchored, kShuffledAnchored,
                    kShuffledAnchoredNewSeed, kRecursiveWhole},
                   {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void PrintSummary() {
  std::printf("\nListing summary (%d and %d library tracks)\n", kSizes[0], kSizes[1]);
  for (int request = 0; request < kRequests; ++request) {
    const Figure& small = figures[request][0];
    const Figure& large = figures[request][1];
    std::printf("  %-56s %9.1f us  %9.1f us  ratio %.2f\n", kRequestNames[request], small.seconds * 1e6,
                large.seconds * 1e6, large.seconds / small.seconds);
  }
  const Figure& whole = figures[kRecursiveWhole][1];
  std::printf("  whole recursive list at %d: %.2f us per item, at most %.2f MiB beyond the catalogue\n", kSizes[1],
              whole.seconds * 1e6 / static_cast<double>(whole.items), static_cast<double>(whole.peakBytes) / (1 << 20));
}

}  // namespace

int main(int argc, char** argv) {
  os::SetLogThreshold(os::Level::Error);
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/tervane-listing-bench-XXXXXX";
  const std::string root = mkdtemp(pattern);
  os::fs::SetDeviceRoot(root);
  os::fs::PrepareDeviceRoot();
  CatalogueOf(0);
  CatalogueOf(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
