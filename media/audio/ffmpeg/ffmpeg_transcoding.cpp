#include "media/audio/codec.h"
#include "media/audio/mp3_transcoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <mutex>

#include "os/log/log.h"
#include "os/modules/module.h"

using os::Level;
using os::Log;

namespace media::audio {
namespace {

// Only plain local files of audio formats: no playlists or streaming demuxers that would
// open other files or the network on a file's say-so.
constexpr const char* kFormats = "flac,ogg,mov,mp4,m4a,3gp,wav,w64,aiff,asf,mp3,aac,matroska,webm,caf,wv,ape,au";

// Sample rates of audio: below the lowest, resampling to 48 kHz makes thousands of
// samples of each one read (a tiny file that costs a minute of processor time).
constexpr int kLowestSampleRate = 4000;
// Frames of silence that make up the end of a stream without a word in the log (about
// 1.2 s: what decoders and declared lengths commonly differ by).
constexpr uint64_t kQuietPaddingFrames = 50;
constexpr int kHighestSampleRate = 768000;
// The lowest bit rate a file of unknown rate is taken to hold: a declared duration longer
// than its size allows at that rate is not believed.
constexpr int64_t kLowestBitsPerSecond = 4000;

constexpr std::array<int, 14> kBitrates = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

int BitrateIndex(int kbps) {
  for (size_t i = 0; i < kBitrates.size(); ++i) {
    if (kBitrates[i] == kbps) return static_cast<int>(i) + 1;
  }
  return 0;
}

// FFmpeg's own messages go to our log at debug level, never to stderr.
void ForwardLibraryLog(void*, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_WARNING || !IsLogged(Level::Debug)) return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, arguments);
  std::string text(line);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  Log(Level::Debug, "FFmpeg: %s", text.c_str());
}

void ForwardLibraryLogOnce() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(ForwardLibraryLog); });
}

std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// The open input of a file, with its audio stream; nothing when it has none.
struct Input {
  AVFormatContext* format = nullptr;
  int stream = -1;
  const AVCodec* decoder = nullptr;

  ~Input() { avformat_close_input(&format); }
  // `hostPath` empty: no regular file.
  bool Open(const std::string& hostPath) {
    ForwardLibraryLogOnce();
    if (hostPath.empty()) return false;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kFormats, 0);
    int result = avformat_open_input(&format, hostPath.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0 || avformat_find_stream_info(format, nullptr) < 0) return false;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    return stream >= 0 && decoder;
  }
  // The audio's length in milliseconds (0 when unknown). A declared length longer than
  // the file's size can hold at its bit rate (twice its nominal rate, for variable ones)
  // is a lying or damaged header: the packets are counted instead, and `counted` says so.
  int64_t DurationMs(bool* counted = nullptr) {
    const int64_t declared = DeclaredDurationMs();
    if (counted) *counted = false;
    if (declared > 0 && declared <= MostDurationMs()) return declared;
    if (counted) *counted = true;
    return CountedDurationMs();
  }

 private:
  int64_t DeclaredDurationMs() const {
    const AVStream* audio = format->streams[stream];
    if (audio->duration > 0) return av_rescale_q(audio->duration, audio->time_base, AVRational{1, 1000});
    if (format->duration > 0) return av_rescale(format->duration, 1000, AV_TIME_BASE);
    return 0;
  }
  int64_t MostDurationMs() const {
    const int64_t size = format->pb ? avio_size(format->pb) : -1;
    if (size <= 0) return std::numeric_limits<int64_t>::max();
    const int64_t bitRate = format->streams[stream]->codecpar->bit_rate;
    const int64_t bitsPerSecond = bitRate > 0 ? std::max<int64_t>(bitRate / 2, 1) : kLowestBitsPerSecond;
    // Sizes below 2^50 bytes keep this within 64 bits.
    return std::min<int64_t>(size, int64_t{1} << 50) * 8 / bitsPerSecond * 1000 + 2000;
  }
  // Reads every packet of the stream, then goes back to its start.
  int64_t CountedDurationMs() {
    const AVStream* audio = format->streams[stream];
    const int64_t start = audio->start_time == AV_NOPTS_VALUE ? 0 : audio->start_time;
    AVPacket* packet = av_packet_alloc();
    if (!packet) return 0;
    int64_t end = start;
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream && packet->duration > 0) {
        end = packet->pts == AV_NOPTS_VALUE ? end + packet->duration : std::max(end, packet->pts + packet->duration);
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (av_seek_frame(format, stream, start, AVSEEK_FLAG_BACKWARD) < 0) return 0;
    return av_rescale_q(end - start, audio->time_base, AVRational{1, 1000});
  }

 public:
  int SampleRate() const { return format->streams[stream]->codecpar->sample_rate; }
};

class FfmpegTranscoding final : public Transcoding {
 public:
  Input input;
  AVCodecContext* decoder = nullptr;
  AVCodecContext* encoder = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* decoded = nullptr;
  AVFrame* resampled = nullptr;
  AVFrame* toEncode = nullptr;
  std::string path;
  int64_t durationMs = 0;
  int64_t startMs = 0;
  std::optional<int64_t> samplesToDrop;  // before the start, known from the first frame's time
  int64_t nextPts = 0;
  size_t frameBytes = 0;
  uint64_t length = 0;
  uint64_t sent = 0;
  uint64_t paddingFrames = 0;
  bool inputEnded = false;
  bool encoderFlushed = false;
  std::string chunk;

  ~FfmpegTranscoding() override {
    avcodec_free_context(&decoder);
    avcodec_free_context(&encoder);
    swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
    av_packet_free(&packet);
    av_frame_free(&decoded);
    av_frame_free(&resampled);
    av_frame_free(&toEncode);
  }

  bool Open(std::string_view phonePath, const std::string& hostPath, int bitrateKbps, int64_t start);
  int64_t DurationMs() const override { return durationMs; }
  uint64_t ContentLength() const override { return length; }
  std::string_view Next() override;
  // Decodes until some samples reach the fifo or the input ends.
  void Decode();
  // Resamples `frame` (nullptr: what the resampler still holds) into the fifo; one
  // resampler serves the whole stream.
  void Resample(AVFrame* frame);
  // One conversion into the fifo; FFmpeg's result.
  int Convert(const AVFrame* frame);
  void EncodeFromFifo();
  std::string SilentFrame() const;
};

bool FfmpegTranscoding::Open(std::string_view phonePath, const std::string& hostPath, int bitrateKbps, int64_t start) {
  path = std::string(phonePath);
  if (!input.Open(hostPath)) {
    Log(Level::Error, "Cannot read audio from %s", path.c_str());
    return false;
  }
  if (input.SampleRate() < kLowestSampleRate || input.SampleRate() > kHighestSampleRate) {
    Log(Level::Error, "%s declares %d samples a second, which is not audio that can be sent", path.c_str(),
        input.SampleRate());
    return false;
  }
  bool counted = false;
  durationMs = input.DurationMs(&counted);
  if (durationMs <= 0) {
    Log(Level::Error, "The length of %s is unknown; it cannot be sent", path.c_str());
    return false;
  }
  if (counted) {
    Log(Level::Error, "%s declares more audio than its size can hold; its %lld ms were counted instead", path.c_str(),
        static_cast<long long>(durationMs));
  }
  const AVStream* stream = input.format->streams[input.stream];
  decoder = avcodec_alloc_context3(input.decoder);
  if (!decoder || avcodec_parameters_to_context(decoder, stream->codecpar) < 0 ||
      avcodec_open2(decoder, input.decoder, nullptr) < 0) {
    Log(Level::Error, "Cannot decode the audio of %s", path.c_str());
    return false;
  }
  const AVCodec* lame = avcodec_find_encoder_by_name("libmp3lame");
  encoder = lame ? avcodec_alloc_context3(lame) : nullptr;
  if (!encoder) {
    Log(Level::Error, "No MP3 encoder (libmp3lame) in this FFmpeg");
    return false;
  }
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  encoder->bit_rate = static_cast<int64_t>(bitrateKbps) * 1000;
  encoder->sample_rate = Mp3Transcoder::kSampleRate;
  encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder->time_base = AVRational{1, Mp3Transcoder::kSampleRate};
  av_channel_layout_copy(&encoder->ch_layout, &stereo);
  if (avcodec_open2(encoder, lame, nullptr) < 0 || encoder->frame_size != Mp3Transcoder::kFrameSamples) {
    Log(Level::Error, "Cannot start the MP3 encoder for %s", path.c_str());
    return false;
  }
  fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, Mp3Transcoder::kFrameSamples * 4);
  packet = av_packet_alloc();
  decoded = av_frame_alloc();
  resampled = av_frame_alloc();
  toEncode = av_frame_alloc();
  if (!fifo || !packet || !decoded || !resampled || !toEncode) return false;

  startMs = std::clamp<int64_t>(start, 0, durationMs);
  if (startMs > 0) {
    const int64_t target = av_rescale_q(startMs, AVRational{1, 1000}, stream->time_base);
    if (av_seek_frame(input.format, input.stream, target, AVSEEK_FLAG_BACKWARD) < 0) {
      Log(Level::Error, "Cannot seek to %lld ms in %s", static_cast<long long>(startMs), path.c_str());
      return false;
    }
    avcodec_flush_buffers(decoder);
  } else {
    samplesToDrop = 0;
  }
  // The encoder's priming comes first, then the audio from the start; the last frame is
  // filled with silence.
  frameBytes = 3 * static_cast<size_t>(bitrateKbps);  // 144 x bit rate / 48 kHz
  const int64_t samples = (durationMs - startMs) * Mp3Transcoder::kSampleRate / 1000;
  const uint64_t frames =
      samples == 0 ? 0
                   : static_cast<uint64_t>((samples + encoder->initial_padding + Mp3Transcoder::kFrameSamples - 1) /
                                           Mp3Transcoder::kFrameSamples);
  length = frames * frameBytes;
  return true;
}

void FfmpegTranscoding::Resample(AVFrame* frame) {
  if (frame && frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    // Plain WAV, AIFF and WMA name no layout: they get the usual one for their channel
    // count, as the resampler itself would, or it would take every frame for a new input.
    const int channels = frame->ch_layout.nb_channels;
    av_channel_layout_uninit(&frame->ch_layout);
    av_channel_layout_default(&frame->ch_layout, channels);
  }
  int result = Convert(frame);
  if (result == AVERROR_INPUT_CHANGED || result == AVERROR_OUTPUT_CHANGED) {
    // The stream changed its rate or channels: what the resampler holds of the old ones
    // goes out first, then it is set up for the new ones.
    Convert(nullptr);
    swr_close(resampler);
    if (swr_config_frame(resampler, resampled, frame) >= 0) Convert(frame);
  }
}

int FfmpegTranscoding::Convert(const AVFrame* frame) {
  resampled->sample_rate = Mp3Transcoder::kSampleRate;
  resampled->format = AV_SAMPLE_FMT_FLTP;
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&resampled->ch_layout, &stereo);
  const int result = swr_convert_frame(resampler, resampled, frame);
  if (result >= 0 && resampled->nb_samples > 0) {
    av_audio_fifo_write(fifo, reinterpret_cast<void**>(resampled->extended_data), resampled->nb_samples);
    if (samplesToDrop && *samplesToDrop > 0) {
      const int drop = static_cast<int>(std::min<int64_t>(*samplesToDrop, av_audio_fifo_size(fifo)));
      av_audio_fifo_drain(fifo, drop);
      *samplesToDrop -= drop;
    }
  }
  av_frame_unref(resampled);
  return result;
}

void FfmpegTranscoding::Decode() {
  if (!resampler) resampler = swr_alloc();
  const int before = av_audio_fifo_size(fifo);
  while (!inputEnded && av_audio_fifo_size(fifo) == before) {
    int result = av_read_frame(input.format, packet);
    if (result < 0) {
      if (result != AVERROR_EOF) Log(Level::Error, "Reading %s stopped: %s", path.c_str(), ErrorText(result).c_str());
      avcodec_send_packet(decoder, nullptr);  // drain what the decoder holds
      inputEnded = true;
    } else if (packet->stream_index != input.stream) {
      av_packet_unref(packet);
      continue;
    } else {
      // A damaged packet is skipped; the decoder goes on with the next.
      avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
    while (avcodec_receive_frame(decoder, decoded) == 0) {
      if (!samplesToDrop) {
        // After a seek: the decoder starts at a frame before the moment asked for.
        const AVStream* stream = input.format->streams[input.stream];
        const int64_t pts = decoded->best_effort_timestamp;
        const int64_t frameMs = pts == AV_NOPTS_VALUE ? startMs : av_rescale_q(pts, stream->time_base, {1, 1000});
        samplesToDrop = std::max<int64_t>(0, (startMs - frameMs) * Mp3Transcoder::kSampleRate / 1000);
      }
      Resample(decoded);
      av_frame_unref(decoded);
    }
  }
  if (inputEnded && resampler && swr_is_initialized(resampler)) Resample(nullptr);
}

void FfmpegTranscoding::EncodeFromFifo() {
  toEncode->nb_samples = Mp3Transcoder::kFrameSamples;
  toEncode->format = AV_SAMPLE_FMT_FLTP;
  toEncode->sample_rate = Mp3Transcoder::kSampleRate;
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&toEncode->ch_layout, &stereo);
  if (av_frame_get_buffer(toEncode, 0) < 0) {
    inputEnded = true;
    return;
  }
  const int read = av_audio_fifo_read(fifo, reinterpret_cast<void**>(toEncode->data), Mp3Transcoder::kFrameSamples);
  if (read < Mp3Transcoder::kFrameSamples) {
    av_samples_set_silence(toEncode->data, std::max(read, 0), Mp3Transcoder::kFrameSamples - std::max(read, 0), 2,
                           AV_SAMPLE_FMT_FLTP);
  }
  toEncode->pts = nextPts;
  nextPts += Mp3Transcoder::kFrameSamples;
  avcodec_send_frame(encoder, toEncode);
  av_frame_unref(toEncode);
}

std::string FfmpegTranscoding::SilentFrame() const {
  // MPEG-1 Layer III at 48 kHz, stereo, no CRC; zero side information decodes to silence.
  std::string frame(frameBytes, '\0');
  frame[0] = static_cast<char>(0xFF);
  frame[1] = static_cast<char>(0xFB);
  frame[2] = static_cast<char>(BitrateIndex(static_cast<int>(frameBytes / 3)) << 4 | 1 << 2);
  frame[3] = static_cast<char>(0x04);
  return frame;
}

std::string_view FfmpegTranscoding::Next() {
  while (sent < length) {
    int result = avcodec_receive_packet(encoder, packet);
    if (result == 0) {
      chunk.assign(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
      av_packet_unref(packet);
    } else if (result == AVERROR_EOF) {
      // Everything decoded is sent, and silence makes up the length promised, so the
      // client gets every byte the reply's head announced.
      if (paddingFrames == 0) {
        const uint64_t missing = (length - sent + frameBytes - 1) / frameBytes;
        if (missing > kQuietPaddingFrames) {
          Log(Level::Error, "%s stopped decoding %llu ms before its end; the rest is silence", path.c_str(),
              static_cast<unsigned long long>(missing * Mp3Transcoder::kFrameSamples * 1000 /
                                              Mp3Transcoder::kSampleRate));
        }
      }
      ++paddingFrames;
      chunk = SilentFrame();
    } else if (av_audio_fifo_size(fifo) >= Mp3Transcoder::kFrameSamples ||
               (inputEnded && av_audio_fifo_size(fifo) > 0)) {
      EncodeFromFifo();
      continue;
    } else if (inputEnded) {
      if (encoderFlushed) return {};  // the encoder refuses to end: nothing more to send
      avcodec_send_frame(encoder, nullptr);
      encoderFlushed = true;
      continue;
    } else {
      Decode();
      continue;
    }
    if (chunk.size() > length - sent) chunk.resize(static_cast<size_t>(length - sent));
    sent += chunk.size();
    return chunk;
  }
  return {};
}

class FfmpegCodec final : public Codec {
 public:
  std::optional<int64_t> DurationMs(const std::string& hostPath) override {
    Input input;
    if (!input.Open(hostPath)) return std::nullopt;
    int64_t duration = input.DurationMs();
    if (duration <= 0) return std::nullopt;
    return duration;
  }

  std::unique_ptr<Transcoding> Open(std::string_view phonePath, const std::string& hostPath, int bitrateKbps,
                                    int64_t startMs) override {
    if (BitrateIndex(bitrateKbps) == 0) return nullptr;
    auto transcoding = std::make_unique<FfmpegTranscoding>();
    if (!transcoding->Open(phonePath, hostPath, bitrateKbps, startMs)) return nullptr;
    return transcoding;
  }
};

}  // namespace
}  // namespace media::audio

extern "C" __attribute__((visibility("default"))) void* TervaneModule(const os::modules::Host& host) {
  os::modules::UseHost(host);
  static media::audio::FfmpegCodec codec;
  return static_cast<media::audio::Codec*>(&codec);
}
