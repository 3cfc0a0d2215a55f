// How busy the machine's processors are.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::processor {

// Time all processors together have spent since boot, and the part of it spent idle
// (waiting for I/O included), in clock ticks.
struct Times {
  uint64_t idle = 0;
  uint64_t total = 0;
};

// The times now, from /proc/stat; nullopt where they cannot be read.
std::optional<Times> ReadTimes();

// The times on the "cpu" line of /proc/stat's text; nullopt when it has none.
std::optional<Times> ParseTimes(std::string_view stat);

}  // namespace platform::processor
