/*
 * Answers how long an audio file plays and hands out its MP3 form piece by piece, leaving the
 * decoding and encoding to the audio module's Codec. A phone path is first checked and turned into
 * a host path, then passed to the one shared codec. Open wraps the codec's Transcoding in an
 * Mp3Transcoder, which owns it and forwards its calls to it.
 */
#include "media/audio/mp3_transcoder.h"

#include "media/audio/codec.h"
#include "os/fs/fs.h"
#include "os/modules/module.h"

namespace media::audio {
namespace {

// The audio module, loaded by the first call; nullptr when it cannot be.
Codec* TheCodec() {
  // Initialised once even when several threads arrive together. A failed load is kept too: later
  // calls get the same nullptr and do not try again.
  static Codec* const codec = os::modules::Load<Codec>(kModuleFile);
  return codec;
}

// The host path of the regular file at `phonePath`.
std::optional<std::string> RegularFile(std::string_view phonePath, const os::fs::FileSystem& files) {
  std::optional<os::fs::FileInfo> info = files.Stat(phonePath);
  if (!info || !info->isRegularFile) return std::nullopt;
  return files.HostPath(phonePath);
}

}  // namespace

std::optional<int64_t> AudioDurationMs(std::string_view phonePath, const os::fs::FileSystem& files) {
  std::optional<std::string> host = RegularFile(phonePath, files);
  if (!host) return std::nullopt;
  return HostFileAudioDurationMs(*host);
}

std::optional<int64_t> HostFileAudioDurationMs(const std::string& hostPath) {
  Codec* codec = TheCodec();
  if (!codec) return std::nullopt;
  return codec->DurationMs(hostPath);
}

std::optional<Mp3Transcoder> Mp3Transcoder::Open(std::string_view phonePath, int bitrateKbps, int64_t startMs,
                                                 const os::fs::FileSystem& files) {
  Codec* codec = TheCodec();
  if (!codec) return std::nullopt;
  std::optional<std::string> host = RegularFile(phonePath, files);
  // A path that names no regular file still reaches the codec, as an empty host path beside the
  // phone path, so here the codec decides the outcome, whereas AudioDurationMs returns before
  // calling it.
  std::unique_ptr<Transcoding> transcoding = codec->Open(phonePath, host.value_or(std::string()), bitrateKbps, startMs);
  if (!transcoding) return std::nullopt;
  return Mp3Transcoder(std::move(transcoding));
}

Mp3Transcoder::Mp3Transcoder(std::unique_ptr<Transcoding> transcoding) : transcoding_(std::move(transcoding)) {}
// Defaulted here and not in the header, where Transcoding is only declared: unique_ptr needs the
// complete type to delete it.
Mp3Transcoder::Mp3Transcoder(Mp3Transcoder&&) noexcept = default;
Mp3Transcoder& Mp3Transcoder::operator=(Mp3Transcoder&&) noexcept = default;
Mp3Transcoder::~Mp3Transcoder() = default;

int64_t Mp3Transcoder::DurationMs() const { return transcoding_->DurationMs(); }
uint64_t Mp3Transcoder::ContentLength() const { return transcoding_->ContentLength(); }
std::string_view Mp3Transcoder::Next() { return transcoding_->Next(); }

}  // namespace media::audio
