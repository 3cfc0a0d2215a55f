// The render cache under keys of any bytes (a key holds file names and request
// parameters): what is stored is found under its key alone, and the folder stays within
// its size.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "library/cache/RenderCache.h"

namespace {

constexpr uint64_t kSize = uint64_t{64} * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::QuietLog();
  fuzz_support::UseTemporaryDeviceRoot();
  const std::string_view bytes = fuzz_support::Bytes(data, size);
  const std::string_view key = bytes.substr(0, bytes.size() / 2);
  const std::string_view render = bytes.substr(bytes.size() / 2);
  static library::cache::RenderCache cache("/var/mobile/Library/Caches/Tervane/Renders", kSize);
  cache.Store(key, render);
  std::optional<std::string> found = cache.Find(key);
  // An empty render is never found; any other is found as it was stored, unless the
  // cache dropped it to stay within its size.
  if (found && *found != render) __builtin_trap();
  if (!render.empty() && render.size() < 1024 && !found) __builtin_trap();
  if (cache.Bytes() > kSize) __builtin_trap();
  return 0;
}
