// A playlist file of the playlists folder.
#include "fuzz/FuzzSupport.h"
#include "music/PlaylistFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::QuietLog();
  fuzz_support::UseTemporaryDeviceRoot();
  const std::string path = "/var/mobile/Media/Playlists/fuzz";
  fuzz_support::WritePhoneFile(path, fuzz_support::Bytes(data, size));
  // The file was written just above, so whatever its bytes, even none, reading it has to give a
  // result that tests true.
  if (!ReadPlaylistFile(path)) __builtin_trap();
  return 0;
}
