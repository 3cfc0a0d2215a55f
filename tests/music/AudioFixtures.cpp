#include "tests/music/AudioFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace audio_fixtures {
namespace {

// Writes `value` (-1...1) as sample `index` of channel `channel`, in the frame's format.
void PutSample(AVFrame* frame, int index, int channel, double value) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format);
  uint8_t* base = frame->extended_data[planar ? channel : 0];
  // Planar data has one plane per channel; packed data interleaves all channels in plane 0. In
  // stereo, sample 5 of channel 1 is element 5 of plane 1, or element 5 * 2 + 1 = 11 of plane 0.
  const int at = planar ? index : index * channels + channel;
  // Folding planar formats onto their packed twins lets one case serve both layouts.
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
      reinterpret_cast<int16_t*>(base)[at] = static_cast<int16_t>(value * 32767);
      break;
    case AV_SAMPLE_FMT_S32:
      reinterpret_cast<int32_t*>(base)[at] = static_cast<int32_t>(value * 2147483647.0);
      break;
    case AV_SAMPLE_FMT_FLT:
      reinterpret_cast<float*>(base)[at] = static_cast<float>(value);
      break;
    case AV_SAMPLE_FMT_DBL:
      reinterpret_cast<double*>(base)[at] = value;
      break;
    default:
      // Unsigned bytes have silence at 128, so -1 gives 1 and 1 gives 255.
      base[at] = static_cast<uint8_t>(128 + value * 127);
      break;
  }
}

// Sends `frame` (or the end, for nullptr) and writes every packet that comes out.
bool Drain(AVCodecContext* encoder, AVFormatContext* out, AVStream* stream, AVFrame* frame) {
  if (avcodec_send_frame(encoder, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  // An encoder may hold frames back, so one frame can yield no packet or several.
  while (avcodec_receive_packet(encoder, packet) == 0) {
    // avformat_write_header may have replaced the stream's time base, so the encoder's timestamps
    // must be converted.
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    av_interleaved_write_frame(out, packet);
  }
  av_packet_free(&packet);
  return true;
}

}  // namespace

bool WriteTone(const std::string& hostPath, const char* codecName, const char* format, int sampleRate, int channels,
               double seconds, const std::string& title, const std::string& artist) {
  const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
  AVFormatContext* out = nullptr;
  if (!codec || avformat_alloc_output_context2(&out, nullptr, format, hostPath.c_str()) < 0) return false;
  if (!title.empty()) av_dict_set(&out->metadata, "title", title.c_str(), 0);
  if (!artist.empty()) av_dict_set(&out->metadata, "artist", artist.c_str(), 0);
  if (!artist.empty()) av_dict_set(&out->metadata, "author", artist.c_str(), 0);  // AIFF's AUTH
  AVStream* stream = avformat_new_stream(out, nullptr);
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  encoder->sample_rate = sampleRate;
  av_channel_layout_default(&encoder->ch_layout, channels);
  encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  encoder->bit_rate = 128000;
  encoder->time_base = AVRational{1, sampleRate};
  encoder->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  bool ok = avcodec_open2(encoder, codec, nullptr) >= 0 &&
            avcodec_parameters_from_context(stream->codecpar, encoder) >= 0 &&
            avio_open(&out->pb, hostPath.c_str(), AVIO_FLAG_WRITE) >= 0;
  stream->time_base = encoder->time_base;
  ok = ok && avformat_write_header(out, nullptr) >= 0;
  const auto total = static_cast<int64_t>(seconds * sampleRate);
  const bool anySize = codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
  const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
  AVFrame* frame = av_frame_alloc();
  for (int64_t pts = 0; ok && pts < total; pts += frame->nb_samples) {
    frame->nb_samples = static_cast<int>(std::min<int64_t>(frameSize, total - pts));
    if (!anySize) frame->nb_samples = frameSize;
    frame->format = encoder->sample_fmt;
    frame->sample_rate = sampleRate;
    av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int i = 0; ok && i < frame->nb_samples; ++i) {
      const double value = 0.5 * std::sin(2 * M_PI * kToneHz * static_cast<double>(pts + i) / sampleRate);
      for (int c = 0; c < channels; ++c) PutSample(frame, i, c, value);
    }
    frame->pts = pts;
    ok = ok && Drain(encoder, out, stream, frame);
    const int written = frame->nb_samples;
    av_frame_unref(frame);
    frame->nb_samples = written;
  }
  ok = ok && Drain(encoder, out, stream, nullptr) && av_write_trailer(out) >= 0;
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
  avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

std::optional<Decoded> DecodeMp3(const std::string& bytes) {
  char path[] = "/tmp/tervane-mp3-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  close(fd);
  std::ofstream(path, std::ios::binary) << bytes;
  AVFormatContext* input = nullptr;
  std::optional<Decoded> result;
  if (avformat_open_input(&input, path, av_find_input_format("mp3"), nullptr) == 0 &&
      avformat_find_stream_info(input, nullptr) >= 0 && input->nb_streams == 1) {
    const AVCodec* codec = avcodec_find_decoder(input->streams[0]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, input->streams[0]->codecpar);
    if (avcodec_open2(decoder, codec, nullptr) == 0) {
      Decoded decoded;
      bool clean = true;
      AVPacket* packet = av_packet_alloc();
      AVFrame* frame = av_frame_alloc();
      auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
          decoded.sampleRate = frame->sample_rate;
          decoded.channels = frame->ch_layout.nb_channels;
          decoded.samples += frame->nb_samples;
          if (frame->format == AV_SAMPLE_FMT_FLTP) {
            const auto* first = reinterpret_cast<const float*>(frame->extended_data[0]);
            decoded.first.insert(decoded.first.end(), first, first + frame->nb_samples);
            for (int c = 0; c < decoded.channels; ++c) {
              const auto* samples = reinterpret_cast<const float*>(frame->extended_data[c]);
              for (int i = 0; i < frame->nb_samples; ++i)
                decoded.peak = std::max<double>(decoded.peak, std::fabs(samples[i]));
            }
          }
          av_frame_unref(frame);
        }
      };
      while (clean && av_read_frame(input, packet) == 0) {
        clean = avcodec_send_packet(decoder, packet) == 0;
        av_packet_unref(packet);
        receive();
      }
      avcodec_send_packet(decoder, nullptr);
      receive();
      if (clean) result = decoded;
      av_frame_free(&frame);
      av_packet_free(&packet);
    }
    avcodec_free_context(&decoder);
  }
  avformat_close_input(&input);
  unlink(path);
  return result;
}

std::optional<ToneMeasure> MeasureTone(const std::vector<float>& samples, int sampleRate, int64_t from, int64_t to) {
  const int64_t block = sampleRate / 100;
  to = std::min<int64_t>(to, static_cast<int64_t>(samples.size()));
  if (from < 1 || to - from < block + 2) return std::nullopt;
  ToneMeasure measure;
  // Rising zero crossings, placed between samples by linear interpolation.
  double firstCrossing = -1;
  double lastCrossing = -1;
  int64_t crossings = 0;
  for (int64_t i = from; i + 1 < to; ++i) {
    const double a = samples[i];
    const double b = samples[i + 1];
    if (a < 0 && b >= 0) {
      const double at = static_cast<double>(i) + a / (a - b);
      if (crossings++ == 0) firstCrossing = at;
      lastCrossing = at;
    }
  }
  if (crossings < 2) return measure;
  measure.hz = static_cast<double>(crossings - 1) * sampleRate / (lastCrossing - firstCrossing);
  // A sinusoid's sample is its neighbours' sum over 2 cos(w): a break in the stream is a
  // sample far from that.
  const double twiceCos = 2 * std::cos(2 * M_PI * measure.hz / sampleRate);
  for (int64_t i = from; i + 1 < to; ++i) {
    const double strays = std::fabs(samples[i - 1] + samples[i + 1] - twiceCos * samples[i]);
    measure.largestBreak = std::max(measure.largestBreak, strays);
  }
  measure.quietestBlock = 1;
  for (int64_t start = from; start + block <= to; start += block) {
    double energy = 0;
    for (int64_t i = start; i < start + block; ++i) energy += double{samples[i]} * samples[i];
    const double rms = std::sqrt(energy / static_cast<double>(block));
    if (rms < measure.quietestBlock) measure.quietestBlock = rms, measure.quietestAt = start;
  }
  return measure;
}

}  // namespace audio_fixtures
