// A transfer from the tests' fake TiVo against `curl --digest` of the same body from the
// same fake in the same run, the two taking turns: the transfer's throughput as a ratio of
// curl's (the same server, the same bytes, each written to a file in the same folder), and
// the CPU the transfer costs per GB.
// Run it inside a network namespace (scripts/run-benchmarks.sh via `make bench`).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "os/fs/fs.h"
#include "tests/support/TervaneProcess.h"
#include "transfers/NowPlayingList.h"
#include "transfers/TransferJob.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kMak = "1357924680";
// 512 << 20 is 536,870,912, which fits an int; 2048 << 20 would not.
constexpr int kBytes = 512 << 20;
// Keep this odd, so that the median is a measured middle value: with 3 rounds, index 3 / 2 = 1 of
// the sorted values.
constexpr int kRounds = 3;

// User plus system time of this process, over all its threads. RUSAGE_SELF leaves out child
// processes, so the fake TiVo's work is not charged to the transfer.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/tervane-transfer-bench-XXXXXX";
  const std::string work = mkdtemp(pattern);
  os::fs::FileSystem files(work + "/root");
  files.PrepareDeviceRoot();
  testing_support::TervaneProcess tivo(
      "/usr/bin/python3", {TERVANE_FAKE_TIVO, "--dir", work, "--mak", kMak, "--recordings", "1", "--content-bytes",
                           std::to_string(kBytes)});
  std::smatch ports;
  // A failed wait gives an empty log, which the search below rejects. The text needs a name of its
  // own because `ports` holds iterators into it.
  const std::string log = tivo.WaitForLog("ready https=") ? tivo.Log() : "";
  if (!std::regex_search(log, ports, std::regex("ready https=([0-9]+) http=([0-9]+)"))) {
    std::fprintf(stderr, "the fake TiVo did not start\n");
    return 1;
  }
  TivoAccess access{"127.0.0.1", kMak, std::nullopt, std::stoi(ports[1])};
  NowPlayingRead read = NowPlayingList::Read(access);
  if (read.recordings.empty()) {
    std::fprintf(stderr, "no recording listed: %s\n", read.error.c_str());
    return 1;
  }
  const Recording recording = read.recordings.front();
  const std::string folder = "/var/mobile/Media/Transfers";
  const std::string hostFolder = *files.HostPath(folder);

  std::vector<double> ours, curls, cpuPerGb;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<bool> stop{false};
    const double cpuBefore = CpuSeconds();
    auto start = Clock::now();
    // Runs in this process, so the difference between two CpuSeconds readings covers it; `stop`
    // stays false throughout.
    TransferOutcome outcome = TransferJob::Run(recording, access, TransferFormat::kTivo, folder, files, {}, stop);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    if (!outcome.done) {
      std::fprintf(stderr, "the transfer failed: %s\n", outcome.error.c_str());
      return 1;
    }
    // Decimal megabytes: 536.87 MB in 4 s gives 134.2 MB/s.
    ours.push_back(kBytes / seconds / 1e6);
    // Scaled up from 0.537 GB: 1 s of CPU becomes about 1.86 s per GB.
    cpuPerGb.push_back(cpu / (kBytes / 1e9));
    std::filesystem::remove_all(hostFolder);

    // The folder went with the transfer's file, and curl's -o does not create missing folders.
    std::filesystem::create_directories(hostFolder);
    start = Clock::now();
    // The single quotes keep the shell from acting on characters such as & in the URL.
    const std::string command = "curl -s --digest -u tivo:" + std::string(kMak) + " -b sid=ADEADDA7EDEBAC1E -o '" +
                                hostFolder + "/curl.TiVo' '" + recording.contentUrl + "'";
    if (std::system(command.c_str()) != 0) {  // NOLINT(concurrency-mt-unsafe): the bench's one thread
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    curls.push_back(kBytes / std::chrono::duration<double>(Clock::now() - start).count() / 1e6);
    std::filesystem::remove_all(hostFolder);
  }
  // Takes a copy, so sorting leaves the caller's rounds in order. The list must not be empty.
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  double load = 0;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = 0;
    std::fclose(file);
  }
  std::printf("\nA transfer of %d MB from the fake TiVo, %d rounds in turns with curl (load average %.2f)\n",
              kBytes >> 20, kRounds, load);
  // The ratio divides the two medians, which may come from different rounds. The goal is only
  // printed: a lower ratio still exits with 0.
  std::printf("  transfer  %8.1f MB/s (median)\n  curl      %8.1f MB/s (median)\n  ratio     %8.2f (goal >= 0.95)\n",
              median(ours), median(curls), median(ours) / median(curls));
  std::printf("  transfer CPU %.2f s per GB\n", median(cpuPerGb));
  std::filesystem::remove_all(work);
  return 0;
}
