// Decrypting a .TiVo file against a plain copy of the same bytes in the same run, the two
// taking turns (file to file in the page cache, 1 MiB at a time, as `tervane decode` does):
// the decryption's throughput as a ratio of the copy's, the key stream's own rate, the CPU
// per GB, and the margin over the fastest a TiVo can send (100 Mbit/s Ethernet). With
// TERVANE_BENCH_TIVODECODE naming a tivodecode program (built from tivodecode-ng's source;
// no Debian package has it), that decoder runs on the same file in the same rounds, from
// the file to a file, as `tervane decode` is timed beside it.
// The file: a recording the tests' encoder made from ffmpeg's stream, its packets repeated
// to 256 MB (what comes out is not a picture any more, but every byte takes the decoder's
// whole path).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/tivo/TivoDecoder.h"
#include "media/tivo/Turing.h"
#include "tests/support/TervaneProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kMak = "1357924680";
constexpr size_t kBytes = size_t{256} << 20;
constexpr int kRounds = 5;
constexpr double kTivoLineRate = 12.5e6;  // bytes a second

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool Run(const std::string& program, const std::vector<std::string>& args) {
  testing_support::TervaneProcess process(program, args);
  return process.WaitForExit(std::chrono::seconds(120)) == 0;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads `from` and writes `to` 1 MiB at a time, each piece through `pass`.
template <typename Pass>
double Through(const std::string& from, const std::string& to, Pass pass) {
  std::filesystem::remove(to);
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  std::vector<char> buffer(size_t{1} << 20);
  const auto start = Clock::now();
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) pass(buffer.data(), got, out);
  std::fflush(out);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::fclose(in);
  std::fclose(out);
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tervane-decode-bench-XXXXXX";
  const std::string work = mkdtemp(pattern);
  const std::string plain = work + "/plain.ts", small = work + "/small.TiVo", expected = work + "/expected.ts";
  if (!Run("/usr/bin/ffmpeg", {"-v",
                               "error",
                               "-y",
                               "-f",
                               "lavfi",
                               "-i",
                               "testsrc=size=720x480:rate=30",
                               "-f",
                               "lavfi",
                               "-i",
                               "sine=frequency=440:sample_rate=48000",
                               "-t",
                               "4",
                               "-c:v",
                               "mpeg2video",
                               "-b:v",
                               "8M",
                               "-c:a",
                               "mp2",
                               "-f",
                               "mpegts",
                               plain}) ||
      !Run("/usr/bin/python3",
           {TERVANE_TIVO_ENCODER, "--mak", kMak, "--in", plain, "--out", small, "--expect", expected})) {
    std::fprintf(stderr, "the fixture could not be made\n");
    return 1;
  }
  const std::string made = Read(small);
  const size_t offset = (size_t{static_cast<uint8_t>(made[10])} << 24) |
                        (size_t{static_cast<uint8_t>(made[11])} << 16) | (size_t{static_cast<uint8_t>(made[12])} << 8) |
                        static_cast<uint8_t>(made[13]);
  // Without ffmpeg's service description table (PID 0x11), which TiVos do not send and
  // tivodecode does not take.
  std::string packets;
  for (size_t at = offset; at + 188 <= made.size(); at += 188) {
    const int pid = ((static_cast<uint8_t>(made[at + 1]) & 0x1F) << 8) | static_cast<uint8_t>(made[at + 2]);
    if (pid != 0x11) packets.append(made, at, 188);
  }
  const std::string big = work + "/big.TiVo";
  {
    std::ofstream out(big, std::ios::binary);
    out << made.substr(0, offset);
    for (size_t written = 0; written < kBytes; written += packets.size()) out << packets;
  }
  const double size = static_cast<double>(std::filesystem::file_size(big));

  const char* peer = std::getenv("TERVANE_BENCH_TIVODECODE");
  std::vector<double> decodes, copies, cpuPerGb, commands, peers;
  for (int round = 0; round < kRounds; ++round) {
    const double cpuBefore = CpuSeconds();
    bool ok = true;
    const double decode = Through(
        big, work + "/out.ts",
        [&, decoder = std::shared_ptr<media::tivo::TivoDecoder>()](const char* data, size_t n, FILE* out) mutable {
          if (!decoder) {
            decoder = std::make_shared<media::tivo::TivoDecoder>(kMak, [out](std::span<const uint8_t> bytes) {
              return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
            });
          }
          ok = decoder->Feed({reinterpret_cast<const uint8_t*>(data), n}) && ok;
        });
    const double cpu = CpuSeconds() - cpuBefore;
    if (!ok) {
      std::fprintf(stderr, "the decoder failed\n");
      return 1;
    }
    decodes.push_back(size / decode / 1e6);
    cpuPerGb.push_back(cpu / (size / 1e9));
    const double copy =
        Through(big, work + "/copy.ts", [](const char* data, size_t n, FILE* out) { std::fwrite(data, 1, n, out); });
    copies.push_back(size / copy / 1e6);
    if (peer) {
      auto timed = [&](const std::string& program, const std::vector<std::string>& args) {
        const auto start = Clock::now();
        const bool ran = Run(program, args);
        return ran ? size / std::chrono::duration<double>(Clock::now() - start).count() / 1e6 : 0.0;
      };
      std::filesystem::remove(work + "/command.ts");
      commands.push_back(timed(TERVANE_BINARY, {"decode", big, work + "/command.ts", "--mak", kMak}));
      peers.push_back(timed(peer, {"-m", kMak, "-o", work + "/peer.ts", big}));
    }
  }
  // The key stream alone, over the same number of bytes.
  media::tivo::Turing cipher;
  const uint8_t key[20] = {1, 2, 3}, iv[20] = {4, 5, 6};
  cipher.Key(key);
  cipher.Iv(iv);
  uint8_t block[media::tivo::Turing::kBlockBytes];
  const auto start = Clock::now();
  for (double made = 0; made < size; made += sizeof block) cipher.Generate(block);
  const double keystream = size / std::chrono::duration<double>(Clock::now() - start).count() / 1e6;

  const double decode = Median(decodes), copy = Median(copies);
  std::printf("decode_bench: %.0f MB .TiVo (transport stream), %d rounds, medians\n", size / 1e6, kRounds);
  std::printf("  decrypting: %.0f MB/s   plain copy: %.0f MB/s   ratio %.2f (goal >= 0.80)\n", decode, copy,
              decode / copy);
  std::printf("  key stream alone: %.0f MB/s; decrypting takes %.2f CPU s per GB\n", keystream, Median(cpuPerGb));
  std::printf("  %.0fx the fastest a TiVo sends (100 Mbit/s, %.1f MB/s)\n", decode * 1e6 / kTivoLineRate,
              kTivoLineRate / 1e6);
  if (peer) {
    const double command = Median(commands), other = Median(peers);
    std::printf("  tervane decode: %.0f MB/s   tivodecode: %.0f MB/s   ratio %.2f (goal > 1)\n", command, other,
                command / other);
  } else {
    std::printf("  tivodecode: not measured (TERVANE_BENCH_TIVODECODE names one built from its source)\n");
  }
  std::filesystem::remove_all(work);
  return 0;
}
