// Audio fixtures made by the tests with the FFmpeg libraries (no checked-in binaries):
// a tone in a chosen codec and container, and a decoder that reads an MP3 reply end to
// end as a player would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace audio_fixtures {

// The pitch of every tone written, half the full scale loud.
constexpr double kToneHz = 1000;

// `seconds` of a kToneHz tone at `sampleRate` with `channels`, encoded with FFmpeg's
// encoder `codec` into the container `format` at `hostPath`, with the container's own
// tags for `title` and `artist` when given (RIFF INFO in WAV, NAME and AUTH chunks in
// AIFF, Vorbis comments, MP4 atoms, ASF attributes). False when this FFmpeg cannot (the
// test then says which).
bool WriteTone(const std::string& hostPath, const char* codec, const char* format, int sampleRate, int channels,
               double seconds, const std::string& title = "", const std::string& artist = "");

// What decoding MP3 bytes end to end gave.
struct Decoded {
  int sampleRate = 0;
  int channels = 0;
  int64_t samples = 0;       // per channel
  double peak = 0;           // the largest sample, 0...1
  std::vector<float> first;  // the first channel's samples, in order
};
// Nothing when the bytes do not open as MP3 or a packet fails to decode.
std::optional<Decoded> DecodeMp3(const std::string& bytes);

// How a steady tone measures between two samples of a decoded stream.
struct ToneMeasure {
  double hz = 0;             // its frequency, from the first and last zero crossings
  double largestBreak = 0;   // the furthest a sample strays from the sinusoid its neighbours draw, 0...1
  double quietestBlock = 0;  // the lowest RMS of its 10 ms blocks, 0...1
  int64_t quietestAt = 0;    // where that block starts
};
// `from` and `to` are indexes into `samples` at `sampleRate`; nothing when they do not
// hold a block.
std::optional<ToneMeasure> MeasureTone(const std::vector<float>& samples, int sampleRate, int64_t from, int64_t to);

}  // namespace audio_fixtures
