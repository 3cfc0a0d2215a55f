// The catalogue databases as the library opens them: the music library's tag cache and
// the photo library's imageID store; the first byte chooses which file the rest becomes.
#include <filesystem>

#include "fuzz/FuzzSupport.h"
#include "library/music/MediaLibraryCache.h"
#include "library/photos/image_id_store.h"
#include "os/fs/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::QuietLog();
  fuzz_support::UseTemporaryDeviceRoot();
  if (size == 0) return 0;
  std::string_view contents = fuzz_support::Bytes(data + 1, size - 1);
  const char* folder = data[0] & 1 ? "/var/mobile/Media/PhotoData" : "/var/mobile/Media/iTunes_Control/iTunes";
  os::fs::MakeDirectories(folder, 0755);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(*os::fs::HostPath(folder), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  if (data[0] & 1) {
    fuzz_support::WritePhoneFile("/var/mobile/Media/PhotoData/Photos.sqlite", contents);
    library::photos::ImageIDStore store("/var/mobile/Media/PhotoData/Photos.sqlite", os::fs::Process());
    store.IDsForAlbum("Trip", {"a.jpg", "b.jpg"});
  } else {
    fuzz_support::WritePhoneFile("/var/mobile/Media/iTunes_Control/iTunes/MediaLibrary.sqlitedb", contents);
    library::MediaLibraryCache cache;
    base::TextPool names;
    cache.LoadAll(names);
  }
  return 0;
}
