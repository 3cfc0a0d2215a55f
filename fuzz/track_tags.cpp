// An audio file of the music library as the platform reads its tags and playing time
// (TagLib: ID3v1 and ID3v2 tags, MPEG frame headers, Xing and VBRI headers).
#include "fuzz/FuzzSupport.h"
#include "platform/fs/fs.h"
#include "platform/musiclibrary/TrackTags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::QuietLog();
  fuzz_support::UseTemporaryDeviceRoot();
  const std::string path = "/var/mobile/Media/iTunes_Control/Music/fuzz.mp3";
  fuzz_support::WritePhoneFile(path, fuzz_support::Bytes(data, size));
  platform::TrackTags tags = platform::ReadTrackTags(*platform::fs::HostPath(path));
  if (tags.durationInMS < 0) __builtin_trap();
  return 0;
}
