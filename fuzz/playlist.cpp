// A playlist file of the playlists folder: in the phone's record format, and as an M3U or
// PLS file whose every location is turned into a host path.
#include "fuzz/FuzzSupport.h"
#include "music/PlaylistFile.h"
#include "music/PlaylistText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::QuietLog();
  fuzz_support::UseTemporaryDeviceRoot();
  const std::string path = "/var/mobile/Media/Playlists/fuzz";
  const std::string_view bytes = fuzz_support::Bytes(data, size);
  fuzz_support::WritePhoneFile(path, bytes);
  if (!ReadPlaylistFile(path)) __builtin_trap();
  for (const auto& entries : {ParseM3u(bytes), ParsePls(bytes)}) {
    for (const ListedEntry& entry : entries) {
      if (entry.durationMs < 0) __builtin_trap();
      if (std::optional<std::string> host = ListedHostPath(entry.location, "/list"); host && !host->starts_with('/'))
        __builtin_trap();
    }
  }
  return 0;
}
