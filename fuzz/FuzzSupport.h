// What the fuzz targets share: a quiet log (every line formatted, none written) and a
// private device root for the targets that read files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz_support {

// Formats every log line at every level and drops it. Idempotent.
void QuietLog();
// Makes a fresh temporary directory the device root (once per process) with its skeleton.
void UseTemporaryDeviceRoot();
// Writes `bytes` to the phone path `phonePath` below the device root, creating its folder.
void WritePhoneFile(const std::string& phonePath, std::string_view bytes);

inline std::string_view Bytes(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

}  // namespace fuzz_support
