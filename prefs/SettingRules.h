// What each setting may hold. A value is checked where it enters: the Settings screen
// refuses a bad one with this text, and loading the preferences file keeps the default
// in place of a bad stored one, with this text in the log line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace setting_rules {

// Nothing when `value` is a sound value of the setting stored under `key`; else a
// sentence for a person saying what is wrong. Keys without a rule accept any value.
std::optional<std::string> ProblemWith(std::string_view key, std::string_view value);

}  // namespace setting_rules
