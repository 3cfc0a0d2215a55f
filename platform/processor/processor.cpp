#include "platform/processor/processor.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>

namespace platform::processor {

std::optional<Times> ParseTimes(std::string_view stat) {
  constexpr std::string_view kLine = "cpu ";
  if (stat.substr(0, kLine.size()) != kLine) return std::nullopt;
  // user nice system idle iowait irq softirq steal: the kernel counts guest time inside user.
  constexpr size_t kFields = 8;
  constexpr size_t kIdle = 3;
  constexpr size_t kIowait = 4;
  std::array<uint64_t, kFields> fields{};
  const char* at = stat.data() + kLine.size();
  const char* const end = stat.data() + stat.size();
  for (uint64_t& field : fields) {
    while (at < end && *at == ' ') ++at;
    const auto [next, error] = std::from_chars(at, end, field);
    if (error != std::errc() || next == at) return std::nullopt;
    at = next;
  }
  Times times;
  times.idle = fields[kIdle] + fields[kIowait];
  for (const uint64_t field : fields) times.total += field;
  return times;
}

std::optional<Times> ReadTimes() {
  const int file = open("/proc/stat", O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  // The "cpu" line comes first and fits in this with room to spare.
  std::array<char, 256> text{};
  const ssize_t count = read(file, text.data(), text.size());
  close(file);
  if (count <= 0) return std::nullopt;
  return ParseTimes(std::string_view(text.data(), static_cast<size_t>(count)));
}

}  // namespace platform::processor
