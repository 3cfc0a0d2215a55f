// A whole request head as a client sends it: request line, header lines, their bounds,
// the identity headers and the dispatch of the target.
#include "fuzz/FuzzSupport.h"
#include "fuzz/ServeRequest.h"
#include "os/device/device.h"
#include "prefs/TervanePrefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::QuietLog();
  fuzz_support::UseTemporaryDeviceRoot();
  static TervanePrefs* prefs = [] {
    os::device::SetNameOverride("fuzz");
    auto* loaded = new TervanePrefs;
    loaded->LoadPreferences();
    return loaded;
  }();
  if (size > 65536) return 0;
  fuzz_support::ServeRequest(fuzz_support::Bytes(data, size), prefs, nullptr);
  return 0;
}
