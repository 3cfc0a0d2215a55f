// Photo delivery and catalogue loading, measured beside libvips reference decodes of the
// same picture in the same run, so the figures can be read as ratios:
//   - SendFile of a 4000 x 3000 camera JPEG at 120 x 90, 640 x 480 and 1920 x 1080,
//     through a Connection writing to a socket whose other end discards;
//   - the references: a full decode and a 1/8-scale (shrink-on-load) decode of it, by
//     libvips in this process and by djpeg (libjpeg-turbo's own decoder) run as a program;
//   - the peak memory of a process serving one 120 x 90 request from a 24-megapixel
//     JPEG, beside one serving a tiny picture;
//   - LoadPhotoEntries over 5,000 camera files and 5,000 library photos in 50 albums,
//     at a first start (no imageIDs yet) and a second start (IDs known);
//   - a library photo request beside a plain decode and encode of the same file, and
//     beside the lookup that reopens the library (how a request found its photo before);
//   - a 100-photo album listing, with the sends it takes per item;
//   - the same 4000 x 3000 picture as HEIC beside the JPEG, both sent at 1920 x 1080;
//   - a 12-megapixel HEIC as phones write them (4032 x 3024 in 512 x 512 tiles, with a
//     320 x 240 thumbnail) sent at 1920 x 1080 and at 120 x 90, beside heif-convert
//     (libheif's own program) turning the same file into a JPEG.
// The fixtures are made in a temporary device root and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <vips/vips8>

#include "bench/support/DiscardingSink.h"
#include "http/Connection.h"
#include "library/cache/RenderCache.h"
#include "library/photos/photolibrary.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "os/memory/memory.h"
#include "photos/Photos.h"

namespace {

namespace fsys = std::filesystem;

const std::string kContainer = "Photos on Bench";
const std::string kBigJpeg = "/var/mobile/Media/DCIM/100APPLE/BIG.JPG";       // 4000 x 3000
const std::string kHugeJpeg = "/var/mobile/Media/DCIM/100APPLE/HUGE.JPG";     // 6000 x 4000
const std::string kTinyJpeg = "/var/mobile/Media/DCIM/100APPLE/TINY.JPG";     // 64 x 48
const std::string kBigHeic = "/var/mobile/Media/DCIM/100APPLE/BIG.HEIC";      // BIG.JPG's pixels
const std::string kPhoneHeic = "/var/mobile/Media/DCIM/100APPLE/PHONE.HEIC";  // 4032 x 3024, tiled
constexpr int kCatalogueAlbums = 50;
constexpr int kPhotosPerAlbum = 100;
constexpr int kCameraDirectories = 50;
constexpr int kFilesPerCameraDirectory = 100;

// A photograph-like picture: smooth colour shapes with fine grain, saved with the 4:2:0
// chroma a camera writes, so decoding costs what a camera's picture costs.
void WritePhotograph(const std::string& hostPath, int width, int height) {
  std::vector<vips::VImage> bands;
  for (int seed : {1, 2, 3}) {
    vips::VImage shapes =
        vips::VImage::perlin(width, height, vips::VImage::option()->set("cell_size", 256)->set("seed", seed));
    vips::VImage grain =
        vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 10.0)->set("mean", 0.0));
    bands.push_back((shapes * 90 + 128 + grain).cast(VIPS_FORMAT_UCHAR));
  }
  fsys::create_directories(fsys::path(hostPath).parent_path());
  vips::VImage::bandjoin(bands)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .jpegsave(hostPath.c_str(),
                vips::VImage::option()->set("Q", 90)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON));
}

// A 4032 x 3024 photograph as a phone's HEIC: 512 x 512 HEVC tiles, a 320 x 240
// thumbnail (tests/support/heic_grid.py puts them in one file).
void WritePhoneHeic(const std::string& hostPath, const std::string& work) {
  constexpr int kWidth = 4032, kHeight = 3024, kTile = 512;
  constexpr int kColumns = (kWidth + kTile - 1) / kTile, kRows = (kHeight + kTile - 1) / kTile;
  WritePhotograph(work + "/phone.jpg", kWidth, kHeight);
  vips::VImage picture = vips::VImage::new_from_file((work + "/phone.jpg").c_str())
                             .embed(0, 0, kColumns * kTile, kRows * kTile)
                             .copy_memory();
  std::string command = std::string("python3 ") + TERVANE_HEIC_GRID + " '" + hostPath + "' --size " +
                        std::to_string(kWidth) + "x" + std::to_string(kHeight) + " --columns " +
                        std::to_string(kColumns) + " --thumbnail '" + work + "/thumbnail.png'";
  vips::VImage::thumbnail((work + "/phone.jpg").c_str(), 320).pngsave((work + "/thumbnail.png").c_str());
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const std::string tile = work + "/tile" + std::to_string(row * kColumns + column) + ".png";
      picture.crop(column * kTile, row * kTile, kTile, kTile).pngsave(tile.c_str());
      command += " '" + tile + "'";
    }
  }
  if (std::system(command.c_str()) != 0) std::abort();
  fsys::remove_all(work);
}

// Two device roots: one with the big pictures, one with the catalogue.
struct Fixtures {
  std::string base;
  std::string deliveryRoot;
  std::string catalogueRoot;

  Fixtures() {
    std::string pattern = (fsys::temp_directory_path() / "tervane-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    base = pattern;
    deliveryRoot = base + "/delivery";
    catalogueRoot = base + "/catalogue";

    WritePhotograph(deliveryRoot + kBigJpeg, 4000, 3000);
    vips::VImage::new_from_file((deliveryRoot + kBigJpeg).c_str())
        .heifsave((deliveryRoot + kBigHeic).c_str(), vips::VImage::option()->set("Q", 90));
    WritePhoneHeic(deliveryRoot + kPhoneHeic, base + "/phone");
    WritePhotograph(deliveryRoot + kHugeJpeg, 6000, 4000);
    WritePhotograph(deliveryRoot + kTinyJpeg, 64, 48);

    const std::string small = catalogueRoot + "/small.jpg";
    WritePhotograph(small, 64, 48);
    for (int d = 0; d < kCameraDirectories; ++d) {
      char directory[64];
      std::snprintf(directory, sizeof directory, "/var/mobile/Media/DCIM/%03dAPPLE", 100 + d);
      fsys::create_directories(catalogueRoot + directory);
      for (int f = 0; f < kFilesPerCameraDirectory; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.JPG", d * kFilesPerCameraDirectory + f);
        fsys::create_hard_link(small, catalogueRoot + directory + name);
      }
    }
    for (int a = 0; a < kCatalogueAlbums; ++a) {
      std::string album = catalogueRoot + "/var/mobile/Media/Photos/Album " + std::to_string(a);
      fsys::create_directories(album);
      for (int p = 0; p < kPhotosPerAlbum; ++p)
        fsys::create_hard_link(small, album + "/photo" + std::to_string(p) + ".jpg");
    }
    fsys::create_directories(catalogueRoot + "/var/mobile/Media/PhotoData");
  }
  ~Fixtures() {
    std::error_code ignored;
    fsys::remove_all(base, ignored);
  }
};

Fixtures* fixtures = nullptr;

void UseRoot(const std::string& root) {
  os::fs::ClearMounts();
  os::fs::SetDeviceRoot(root);
}

std::shared_ptr<Photos> MakePhotos(RenderSlots* slots) {
  auto photos = std::make_shared<Photos>();
  photos->setRenderSlots(slots);
  photos->setRootContainer(kContainer);
  photos->setJPEGQuality(0.5f);
  return photos;
}

// ---------------------------------------------------------------------------------------
// References: libvips decoding the same file into memory.

void BM_Reference_FullDecode(benchmark::State& state) {
  const std::string host = fixtures->deliveryRoot + kBigJpeg;
  for (auto _ : state) {
    vips::VImage decoded =
        vips::VImage::jpegload(host.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL))
            .copy_memory();
    benchmark::DoNotOptimize(decoded.get_image());
  }
}
BENCHMARK(BM_Reference_FullDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_EighthDecode(benchmark::State& state) {
  const std::string host = fixtures->deliveryRoot + kBigJpeg;
  for (auto _ : state) {
    vips::VImage decoded =
        vips::VImage::jpegload(host.c_str(),
                               vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("shrink", 8))
            .copy_memory();
    benchmark::DoNotOptimize(decoded.get_image());
  }
}
BENCHMARK(BM_Reference_EighthDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// djpeg decoding the same file, at full or 1/8 scale, to /dev/null: the program run and
// waited for, as a person would time it.
// The program of `arguments` (its name first, then a null) run and waited for once an
// iteration, its output to /dev/null; the benchmark is skipped when it does not end well.
void RunEachIteration(benchmark::State& state, std::vector<const char*> arguments) {
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t child = 0;
    int status = 0;
    if (posix_spawnp(&child, arguments[0], &quiet, nullptr, const_cast<char* const*>(arguments.data()), environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      const std::string why = std::string(arguments[0]) + " did not run (make deps installs it)";
      state.SkipWithError(why.c_str());
      break;
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
}

void BM_Reference_Djpeg(benchmark::State& state) {
  const std::string host = fixtures->deliveryRoot + kBigJpeg;
  const std::string scale = "1/" + std::to_string(state.range(0));
  RunEachIteration(state, {"djpeg", "-scale", scale.c_str(), "-outfile", "/dev/null", host.c_str(), nullptr});
}
BENCHMARK(BM_Reference_Djpeg)->ArgName("scale")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------
// SendFile through a handler; the other end of the socket reads and discards.

// One request through a handler whose socket's other end reads and discards; the reply's
// length, 0 when it failed.
size_t SendThroughConnection(const std::shared_ptr<Photos>& photos, const std::string& request) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  send(pair[0], request.data(), request.size(), MSG_NOSIGNAL);
  size_t replyBytes = 0;
  std::thread discard([&replyBytes, fd = pair[0]] {
    char buffer[65536];
    ssize_t count;
    while ((count = recv(fd, buffer, sizeof buffer, 0)) > 0) replyBytes += static_cast<size_t>(count);
  });
  {
    Connection connection(pair[1]);
    auto providers = std::make_shared<ContentProviders>();
    providers->Add(photos);
    connection.setProviders(providers);
    connection.Serve();
  }
  discard.join();
  close(pair[0]);
  return replyBytes;
}

// The picture at `path` sent at the width and height of the benchmark's arguments.
void SendAtArgumentSize(benchmark::State& state, const std::string& path) {
  UseRoot(fixtures->deliveryRoot);
  RenderSlots slots;
  auto photos = MakePhotos(&slots);
  const std::string request = "GET " + path + "?Width=" + std::to_string(state.range(0)) +
                              "&Height=" + std::to_string(state.range(1)) + " HTTP/1.0\r\n\r\n";
  size_t replyBytes = 0;
  for (auto _ : state) replyBytes = SendThroughConnection(photos, request);
  if (replyBytes == 0) state.SkipWithError("no reply");
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
}

void BM_SendFile(benchmark::State& state) { SendAtArgumentSize(state, kBigJpeg); }
BENCHMARK(BM_SendFile)
    ->ArgNames({"w", "h"})
    ->Args({120, 90})
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same 4000 x 3000 picture as a camera HEIC and as a JPEG, sent at 1920 x 1080.
void BM_SendFile_1920x1080(benchmark::State& state) {
  UseRoot(fixtures->deliveryRoot);
  RenderSlots slots;
  auto photos = MakePhotos(&slots);
  const std::string& path = state.range(0) == 0 ? kBigJpeg : kBigHeic;
  const std::string request = "GET " + path + "?Width=1920&Height=1080 HTTP/1.0\r\n\r\n";
  size_t replyBytes = 0;
  for (auto _ : state) replyBytes = SendThroughConnection(photos, request);
  if (replyBytes == 0) state.SkipWithError("no reply");
  state.SetLabel(state.range(0) == 0 ? "JPEG" : "HEIC");
}
BENCHMARK(BM_SendFile_1920x1080)->ArgName("heic")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A phone's 12-megapixel HEIC sent at 1920 x 1080, 640 x 480 (both from its tiles) and
// 120 x 90 (from its thumbnail).
void BM_SendFile_PhoneHeic(benchmark::State& state) { SendAtArgumentSize(state, kPhoneHeic); }
BENCHMARK(BM_SendFile_PhoneHeic)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({640, 480})
    ->Args({120, 90})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// heif-convert turning the same HEIC into a JPEG: the program run and waited for.
void BM_Reference_HeifConvert(benchmark::State& state) {
  const std::string host = fixtures->deliveryRoot + kPhoneHeic;
  const std::string out = fixtures->base + "/converted.jpg";
  RunEachIteration(state, {"heif-convert", host.c_str(), out.c_str(), nullptr});
}
BENCHMARK(BM_Reference_HeifConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

// A repeat of the 1920 x 1080 request (a slideshow coming round again), read from the
// render cache the first request filled.
void BM_SendFile_1920x1080_Repeat(benchmark::State& state) {
  UseRoot(fixtures->deliveryRoot);
  RenderSlots slots;
  library::cache::RenderCache cache("/var/mobile/Library/Caches/Tervane/Renders", 64u << 20);
  auto photos = MakePhotos(&slots);
  photos->setRenderCache(&cache);
  const std::string request = "GET " + kBigJpeg + "?Width=1920&Height=1080 HTTP/1.0\r\n\r\n";
  size_t replyBytes = SendThroughConnection(photos, request);
  for (auto _ : state) replyBytes = SendThroughConnection(photos, request);
  if (replyBytes == 0 || cache.Bytes() == 0) state.SkipWithError("no reply from the cache");
}
BENCHMARK(BM_SendFile_1920x1080_Repeat)->Unit(benchmark::kMillisecond)->UseRealTime();

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Four clients asking for 1920 x 1080 renders of the 12 MP picture at once, ten each (a
// few TiVos browsing a camera roll): the resident memory a second after the burst, against
// the resident memory before it.
void BM_ResidentAfterRenderBurst(benchmark::State& state) {
  UseRoot(fixtures->deliveryRoot);
  RenderSlots slots;
  auto photos = MakePhotos(&slots);
  const std::string request = "GET " + kBigJpeg + "?Width=1920&Height=1080 HTTP/1.0\r\n\r\n";
  const long before = ResidentKiB();
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
      clients.emplace_back([&] {
        for (int i = 0; i < 10; ++i) SendThroughConnection(photos, request);
      });
    }
    for (std::thread& client : clients) client.join();
  }
  // The heap is trimmed once renders have stopped for a moment (200 ms).
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long after = ResidentKiB();
  state.counters["before_MiB"] = static_cast<double>(before) / 1024;
  state.counters["after_MiB"] = static_cast<double>(after) / 1024;
}
BENCHMARK(BM_ResidentAfterRenderBurst)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------
// Peak memory: a fresh process (this program again) serves one request.

int ServeOneRequest(const std::string& root, const std::string& path, int width, int height) {
  UseRoot(root);
  RenderSlots slots;
  auto photos = MakePhotos(&slots);
  bench::DiscardingSink out;
  Reply reply = photos->SendFile(path, {.width = width, .height = height});
  out.Take(reply);
  return out.bytes > 0 ? 0 : 1;
}

// Peak resident size in MiB of a child serving `path` at width x height; -1 on failure.
double PeakOfChild(const std::string& path, int width, int height) {
  pid_t child = fork();
  if (child == 0) {
    std::string w = std::to_string(width), h = std::to_string(height);
    execl("/proc/self/exe", "photos_bench", "--serve-one", fixtures->deliveryRoot.c_str(), path.c_str(), w.c_str(),
          h.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PeakMemory_120x90_From24MP(benchmark::State& state) {
  double peak = 0, baseline = 0;
  for (auto _ : state) {
    peak = PeakOfChild(kHugeJpeg, 120, 90);
    baseline = PeakOfChild(kTinyJpeg, 120, 90);
  }
  if (peak < 0 || baseline < 0) state.SkipWithError("the child failed");
  state.counters["peak_MiB"] = peak;
  state.counters["tiny_request_peak_MiB"] = baseline;
}
BENCHMARK(BM_PeakMemory_120x90_From24MP)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------
// Catalogue loading.

void ForgetImageIDs() {
  for (const char* suffix : {"", "-wal", "-shm"})
    fsys::remove(fixtures->catalogueRoot + "/var/mobile/Media/PhotoData/Photos.sqlite" + suffix);
}

void LoadCatalogue(benchmark::State& state, bool idsKnown) {
  UseRoot(fixtures->catalogueRoot);
  RenderSlots slots;
  size_t entries = 0;
  ForgetImageIDs();
  if (idsKnown) MakePhotos(&slots)->LoadPhotoEntries();
  for (auto _ : state) {
    if (!idsKnown) {
      state.PauseTiming();
      ForgetImageIDs();
      state.ResumeTiming();
    }
    auto photos = MakePhotos(&slots);
    photos->LoadPhotoEntries();
    entries = photos->GetAllFileEntries().size();
  }
  // 1 camera album + 50 directories + 5,000 files; 50 albums + 5,000 photos.
  if (entries != 1 + kCameraDirectories * (1 + kFilesPerCameraDirectory) + kCatalogueAlbums * (1 + kPhotosPerAlbum))
    state.SkipWithError("the catalogue is incomplete");
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_LoadCatalogue_FirstStart(benchmark::State& state) { LoadCatalogue(state, false); }
BENCHMARK(BM_LoadCatalogue_FirstStart)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_LoadCatalogue_SecondStart(benchmark::State& state) { LoadCatalogue(state, true); }
BENCHMARK(BM_LoadCatalogue_SecondStart)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// ---------------------------------------------------------------------------------------
// A library photo request, and its listing, over the loaded catalogue.

std::shared_ptr<Photos> LoadedCatalogue(RenderSlots* slots) {
  UseRoot(fixtures->catalogueRoot);
  auto photos = MakePhotos(slots);
  photos->LoadPhotoEntries();
  return photos;
}

// The path of the last photo of the last album.
std::string LastLibraryPhoto(const Photos& photos) {
  for (auto entry = photos.GetAllFileEntries().rbegin(); entry != photos.GetAllFileEntries().rend(); ++entry) {
    if ((*entry)->type == FileEntry::kImage && (*entry)->path && !(*entry)->path->starts_with("/"))
      return *(*entry)->path;
  }
  return {};
}

void BM_LibraryPhotoRequest(benchmark::State& state) {
  RenderSlots slots;
  auto photos = LoadedCatalogue(&slots);
  const std::string path = LastLibraryPhoto(*photos);
  long bytes = 0;
  for (auto _ : state) {
    bench::DiscardingSink out;
    Reply reply = photos->SendFile(path, {.width = 640, .height = 480});
    out.Take(reply);
    bytes = static_cast<long>(out.bytes);
  }
  if (bytes == 0) state.SkipWithError("no reply");
}
BENCHMARK(BM_LibraryPhotoRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_DecodeAndEncodeLibraryFile(benchmark::State& state) {
  const std::string file = fixtures->catalogueRoot + "/small.jpg";
  for (auto _ : state) {
    vips::VImage image = vips::VImage::new_from_file(file.c_str(), vips::VImage::option()->set("access", "sequential"));
    VipsBlob* jpeg = image.jpegsave_buffer(vips::VImage::option()->set("Q", 50));
    vips_area_unref(VIPS_AREA(jpeg));
  }
}
BENCHMARK(BM_Reference_DecodeAndEncodeLibraryFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a request did before it could use the catalogue: open the library, list the
// albums and the photos of the one named, and find the ID.
void BM_Reference_ReopenLibraryLookup(benchmark::State& state) {
  RenderSlots slots;
  auto photos = LoadedCatalogue(&slots);
  const std::string path = LastLibraryPhoto(*photos);
  const size_t albumStart = path.find('/') + 1;
  const std::string album = path.substr(albumStart, path.rfind('/') - albumStart);
  const std::string id = path.substr(path.rfind('/') + 1);
  bool found = false;
  for (auto _ : state) {
    library::photos::PhotoLibrary library(os::fs::kPhotoLibraryFolder);
    for (const auto& each : library.albums()) {
      if (each.name() != album) continue;
      for (const auto& photo : each.images()) found = found || std::to_string(photo.imageID()) == id;
    }
  }
  if (!found) state.SkipWithError("the photo was not found");
}
BENCHMARK(BM_Reference_ReopenLibraryLookup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AlbumListing(benchmark::State& state) {
  RenderSlots slots;
  auto photos = LoadedCatalogue(&slots);
  bench::DiscardingSink out;
  for (auto _ : state) {
    out = bench::DiscardingSink();
    Reply reply = photos->QueryContainer({.container = "Photos%20on%20Bench/Album%200"});
    out.Take(reply);
  }
  state.counters["sends_per_item"] = static_cast<double>(out.writes) / kPhotosPerAlbum;
  state.counters["reply_bytes"] = static_cast<double>(out.bytes);
}
BENCHMARK(BM_AlbumListing)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---------------------------------------------------------------------------------------
// The console report, followed by the ratios the targets are stated in.

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      milliseconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
      for (const auto& [name, counter] : run.counters) counters_[run.benchmark_name() + " " + name] = counter.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [this](const char* label, const std::string& numerator, const std::string& denominator,
                        const char* target) {
      auto n = milliseconds_.find(numerator), d = milliseconds_.find(denominator);
      if (n == milliseconds_.end() || d == milliseconds_.end()) return;
      std::printf("  %-44s %8.3f ms / %8.3f ms = %5.2f  (%s)\n", label, n->second, d->second, n->second / d->second,
                  target);
    };
    std::printf("\nRatios within this run:\n");
    ratio("SendFile 120x90 / 1/8-scale decode", "BM_SendFile/w:120/h:90/real_time",
          "BM_Reference_EighthDecode/real_time", "target <= 1.05");
    ratio("SendFile 120x90 / djpeg -scale 1/8", "BM_SendFile/w:120/h:90/real_time",
          "BM_Reference_Djpeg/scale:8/real_time", "target <= 1.05");
    ratio("SendFile 1920x1080 / djpeg", "BM_SendFile/w:1920/h:1080/real_time", "BM_Reference_Djpeg/scale:1/real_time",
          "target <= 1.2");
    ratio("SendFile 640x480 / full decode", "BM_SendFile/w:640/h:480/real_time", "BM_Reference_FullDecode/real_time",
          "for information");
    ratio("SendFile 1920x1080 / full decode", "BM_SendFile/w:1920/h:1080/real_time",
          "BM_Reference_FullDecode/real_time", "target <= 1.2");
    ratio("phone HEIC 1920x1080 / heif-convert", "BM_SendFile_PhoneHeic/w:1920/h:1080/real_time",
          "BM_Reference_HeifConvert/real_time", "target: under 300 ms");
    ratio("phone HEIC 120x90 / heif-convert", "BM_SendFile_PhoneHeic/w:120/h:90/real_time",
          "BM_Reference_HeifConvert/real_time", "target: under 50 ms");
    ratio("SendFile 1920x1080 repeat / first", "BM_SendFile_1920x1080_Repeat/real_time",
          "BM_SendFile/w:1920/h:1080/real_time", "from the render cache; target < 2 ms");
    ratio("catalogue second start / first start", "BM_LoadCatalogue_SecondStart/min_time:2.000/real_time",
          "BM_LoadCatalogue_FirstStart/min_time:2.000/real_time", "target <= 1.0");
    ratio("library photo request / decode and encode", "BM_LibraryPhotoRequest/real_time",
          "BM_Reference_DecodeAndEncodeLibraryFile/real_time", "for information");
    ratio("reopening lookup / library photo request", "BM_Reference_ReopenLibraryLookup/real_time",
          "BM_LibraryPhotoRequest/real_time", "the share of a request it cost");
    auto sends = counters_.find("BM_AlbumListing/real_time sends_per_item");
    if (sends != counters_.end())
      std::printf("  %-44s %8.2f  (100-photo album)\n", "sends per listed item", sends->second);
    auto before = counters_.find("BM_ResidentAfterRenderBurst/iterations:1/real_time before_MiB");
    auto after = counters_.find("BM_ResidentAfterRenderBurst/iterations:1/real_time after_MiB");
    if (before != counters_.end() && after != counters_.end())
      std::printf("  %-44s %8.1f MiB / %8.1f MiB = %5.2f  (given back: near 1)\n",
                  "resident after a render burst / before", after->second, before->second,
                  after->second / before->second);
    auto peak = counters_.find("BM_PeakMemory_120x90_From24MP/iterations:1/real_time peak_MiB");
    if (peak != counters_.end())
      std::printf("  %-44s %8.1f MiB  (target < 64 MiB)\n", "peak memory, 120x90 from a 24 MP JPEG", peak->second);
  }

 private:
  std::map<std::string, double> milliseconds_;
  std::map<std::string, double> counters_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--serve-one")
    return ServeOneRequest(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));

  os::memory::MapLargeBlocksApart();  // as the program does
  os::memory::ShareHeapsAmongThreads();
  if (VIPS_INIT(argv[0]) != 0) return 1;
  vips_cache_set_max(0);  // a cached load would make the references free
  os::SetLogThreshold(os::Level::Error);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Fixtures made;
  fixtures = &made;
  RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
