// A peer's beacon text as it arrives by UDP during a device scan.
#include "discovery/Beacon.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::QuietLog();
  TivoDeviceRef device = Beacon::ParseDevice(fuzz_support::Bytes(data, size));
  if (!device) __builtin_trap();
  return 0;
}
