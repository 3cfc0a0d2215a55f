// The audio module's side of mp3_transcoder.h: decoding and MP3 encoding on FFmpeg
// (media/audio/ffmpeg), in a module loaded with the first file transcoded or measured.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace media::audio {

inline constexpr char kModuleFile[] = "tervane-audio.so";

// One file being transcoded: what an Mp3Transcoder does.
class Transcoding {
 public:
  virtual ~Transcoding() = default;
  virtual int64_t DurationMs() const = 0;
  virtual uint64_t ContentLength() const = 0;
  virtual std::string_view Next() = 0;
};

class Codec {
 public:
  // AudioDurationMs of the file at `hostPath`.
  virtual std::optional<int64_t> DurationMs(const std::string& hostPath) = 0;
  // Mp3Transcoder::Open of the file at `hostPath`; the error lines name `phonePath`.
  virtual std::unique_ptr<Transcoding> Open(std::string_view phonePath, const std::string& hostPath, int bitrateKbps,
                                            int64_t startMs) = 0;

 protected:
  ~Codec() = default;
};

}  // namespace media::audio
