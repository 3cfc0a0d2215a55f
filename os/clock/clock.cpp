/*
 * Gives the system time unless a fixed one is set, and formats times in the local zone.
 */
#include "os/clock/clock.h"

#include <atomic>

namespace os {
namespace {

std::atomic<bool> fixed{false};
std::atomic<std::time_t> fixedTime{0};

}  // namespace

std::time_t Now() { return fixed ? fixedTime.load() : std::time(nullptr); }

void SetFixedTime(std::optional<std::time_t> when) {
  // Stored before the flag, so that Now() on another thread cannot see the flag newly raised with
  // the old time.
  fixedTime = when.value_or(0);
  fixed = when.has_value();
}

std::string LocalDateTimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return std::string(text, length);
}

}  // namespace os
