// Audio fixtures made by the tests with the FFmpeg libraries (no checked-in binaries):
// a tone in a chosen codec and container, and a decoder that reads an MP3 reply end to
// end as a player would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace audio_fixtures {

// `seconds` of a 440 Hz tone at `sampleRate` with `channels`, encoded with FFmpeg's
// encoder `codec` into the container `format` at `hostPath`. False when this FFmpeg
// cannot (the test then says which).
bool WriteTone(const std::string& hostPath, const char* codec, const char* format, int sampleRate, int channels,
               double seconds);

// What decoding MP3 bytes end to end gave.
struct Decoded {
  int sampleRate = 0;
  int channels = 0;
  int64_t samples = 0;  // per channel
  double peak = 0;      // the largest sample, 0...1
};
// Nothing when the bytes do not open as MP3 or a packet fails to decode.
std::optional<Decoded> DecodeMp3(const std::string& bytes);

}  // namespace audio_fixtures
