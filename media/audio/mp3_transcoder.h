// Audio files that are not MP3 (FLAC, AAC and ALAC in MP4, Ogg Vorbis, Opus, WAV, AIFF,
// WMA, ...) turned into MP3 as they are sent, with the FFmpeg libraries (in the audio
// module, codec.h): decoded, resampled to 48 kHz stereo, and encoded by LAME at a constant
// bit rate. At 48 kHz every
// frame of a given bit rate has the same length (3 bytes per kbit/s), so the length of the
// whole stream is known before the first byte: the number of frames times that length.
//
// A transcoder belongs to one connection's thread and runs on it: memory stays bounded
// by one packet whatever the file's length, and it stops when the caller stops asking.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/fs/fs.h"

namespace media::audio {

class Transcoding;

// The length in milliseconds of the audio of the file at `phonePath`; nothing when FFmpeg
// cannot open it, it has no audio stream, or its duration is unknown.
std::optional<int64_t> AudioDurationMs(std::string_view phonePath, const os::fs::FileSystem& files = os::fs::Process());
// The same for the host file `hostPath`.
std::optional<int64_t> HostFileAudioDurationMs(const std::string& hostPath);

class Mp3Transcoder {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kFrameSamples = 1152;

  // The file at `phonePath` from `startMs` on, as MP3 at `bitrateKbps` (one of MP3's
  // rates, 32 to 320); nothing, with an error line, when it cannot be opened or decoded.
  static std::optional<Mp3Transcoder> Open(std::string_view phonePath, int bitrateKbps, int64_t startMs,
                                           const os::fs::FileSystem& files = os::fs::Process());
  Mp3Transcoder(Mp3Transcoder&&) noexcept;
  Mp3Transcoder& operator=(Mp3Transcoder&&) noexcept;
  ~Mp3Transcoder();

  // The whole file's duration, and the exact number of bytes Next gives in all.
  int64_t DurationMs() const;
  uint64_t ContentLength() const;
  // The next MP3 frames; empty at the end. The stream is ContentLength bytes long; if the
  // file stops decoding early it ends there (with an error line) instead.
  std::string_view Next();

 private:
  explicit Mp3Transcoder(std::unique_ptr<Transcoding> transcoding);
  std::unique_ptr<Transcoding> transcoding_;
};

}  // namespace media::audio
