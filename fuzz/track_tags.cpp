// An audio file of the music library as the media layer reads its tags and playing time:
// TagLib (ID3 tags, MPEG frame headers, Xing and VBRI headers, RIFF INFO, MP4 atoms), the
// AIFF text chunks, and FFmpeg for what TagLib cannot time. The first byte picks the
// file's extension.
#include "fuzz/FuzzSupport.h"
#include "media/tags/TrackTags.h"
#include "os/fs/fs.h"

namespace {

constexpr const char* kExtensions[] = {"mp3", "wav", "aiff", "m4a", "flac", "aac"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz_support::QuietLog();
  fuzz_support::UseTemporaryDeviceRoot();
  const std::string path =
      std::string("/var/mobile/Media/iTunes_Control/Music/fuzz.") + kExtensions[data[0] % std::size(kExtensions)];
  fuzz_support::WritePhoneFile(path, fuzz_support::Bytes(data + 1, size - 1));
  media::tags::TrackTagTexts tags = media::tags::ReadTrackTagTexts(*os::fs::HostPath(path));
  if (tags.durationInMS < 0) __builtin_trap();
  return 0;
}
