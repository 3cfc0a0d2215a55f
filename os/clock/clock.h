// The wall clock behind every Date header. Tests fix it to a known instant.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace os {

// The current time, or the fixed time set for tests.
std::time_t Now();

// Fixes Now() to `when`; nullopt returns to the real clock.
void SetFixedTime(std::optional<std::time_t> when);

// Local date and time of `when` as "2009-03-14 15:09:26 -0800".
std::string LocalDateTimeText(std::time_t when);

}  // namespace os
