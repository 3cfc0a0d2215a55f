// An audio file of any content as a TiVo asks for it: opened by FFmpeg, its length
// worked out, and the MP3 stream drawn from it. Whatever the file says of itself, the
// stream is never longer than the length announced, and when it ends it has given every
// byte of it. The first byte picks the extension, so each demuxer gets its turn.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "media/audio/mp3_transcoder.h"

namespace {

constexpr const char* kExtensions[] = {"flac", "ogg", "opus", "m4a", "wav", "aiff", "wma", "aac"};
// A stream longer than this is not followed to its end: the fuzzer looks for faults, not
// for long songs.
constexpr uint64_t kMostBytesFollowed = uint64_t{4} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_support::QuietLog();
  fuzz_support::UseTemporaryDeviceRoot();
  const std::string path =
      std::string("/var/mobile/Library/Downloads/FUZZ.") + kExtensions[data[0] % std::size(kExtensions)];
  fuzz_support::WritePhoneFile(path, fuzz_support::Bytes(data + 1, size - 1));
  media::audio::AudioDurationMs(path);
  auto transcoder = media::audio::Mp3Transcoder::Open(path, 128, data[0] & 0x80 ? 1500 : 0);
  if (!transcoder) return 0;
  const uint64_t promised = transcoder->ContentLength();
  if (transcoder->DurationMs() <= 0) __builtin_trap();
  uint64_t sent = 0;
  for (std::string_view piece = transcoder->Next(); !piece.empty(); piece = transcoder->Next()) {
    sent += piece.size();
    if (sent > promised) __builtin_trap();
    if (sent > kMostBytesFollowed) return 0;
  }
  if (sent != promised) __builtin_trap();
  return 0;
}
