#include "music/Mp3Timeline.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr size_t kSearchBytes = 65536;  // how far a frame is looked for
constexpr int kFramesCompared = 32;     // frames that must share a bit rate for it to count as constant

// The average length of a frame of `header`'s stream at its bit rate, padding included.
double AverageFrameBytes(const MpegFrameHeader& header) {
  const double bitsPerSecond = header.bitrateKbps * 1000.0;
  if (header.layer == 1) return 12.0 * bitsPerSecond / header.sampleRate * 4.0;
  return header.samplesPerFrame / 8.0 * bitsPerSecond / header.sampleRate;
}

std::string ReadBytes(const BufferedFile& file, uint64_t offset, size_t count) {
  std::string bytes(count, '\0');
  bytes.resize(file.ReadAt(bytes.data(), count, offset));
  return bytes;
}

}  // namespace

std::optional<Mp3Timeline> Mp3Timeline::Read(const BufferedFile& file, uint64_t fileSize,
                                             std::shared_ptr<const Mp3Walk> walked) {
  const uint64_t tag = Id3v2Length(ReadBytes(file, 0, 10));
  uint64_t audioEnd = fileSize;
  if (fileSize >= tag + 128 && ReadBytes(file, fileSize - 128, 3) == "TAG") audioEnd -= 128;
  if (tag >= audioEnd) return std::nullopt;

  Mp3Timeline timeline(file, tag, audioEnd, MpegFrameHeader{});
  std::optional<uint64_t> first = timeline.FrameFrom(tag);
  if (!first) return std::nullopt;
  std::optional<MpegFrameHeader> header = timeline.HeaderAt(*first);
  if (!header) return std::nullopt;
  timeline.first_ = *header;
  timeline.audioStart_ = *first;
  timeline.table_ = ParseVbrTable(ReadBytes(file, *first, header->frameBytes), *header);
  if (timeline.table_) {
    // The table's frame holds no audio: the stream starts after it.
    timeline.tableFrame_ = *first;
    timeline.audioStart_ = std::min(*first + header->frameBytes, audioEnd);
    if (std::optional<MpegFrameHeader> audio = timeline.HeaderAt(timeline.audioStart_)) timeline.first_ = *audio;
    timeline.frames_ = timeline.table_->frames;
  }
  timeline.constant_ = timeline.LooksConstant();
  if (!timeline.table_) {
    if (timeline.constant_) {
      const double bytes = static_cast<double>(audioEnd - timeline.audioStart_);
      timeline.frames_ = static_cast<uint64_t>(std::llround(bytes / AverageFrameBytes(timeline.first_)));
    } else if (walked) {
      timeline.walk_ = std::move(walked);
      timeline.frames_ = timeline.walk_->frames;
    } else {
      // Neither a table nor one bit rate: only counting the frames gives the duration, and
      // the walk notes where to start a later one for a Seek.
      auto walk = std::make_shared<Mp3Walk>();
      uint64_t offset = timeline.audioStart_;
      while (offset < audioEnd) {
        std::optional<MpegFrameHeader> frame = timeline.HeaderAt(offset);
        if (!frame) break;
        if (walk->frames % Mp3Walk::kStride == 0) walk->offsets.push_back(offset);
        offset += frame->frameBytes;
        ++walk->frames;
      }
      timeline.frames_ = walk->frames;
      timeline.walk_ = std::move(walk);
    }
  }
  const MpegFrameHeader& audio = timeline.first_;
  timeline.durationMs_ = static_cast<int64_t>(timeline.frames_ * static_cast<uint64_t>(audio.samplesPerFrame) * 1000 /
                                              static_cast<uint64_t>(audio.sampleRate));
  return timeline;
}

std::optional<MpegFrameHeader> Mp3Timeline::HeaderAt(uint64_t offset) const {
  if (offset + 4 > audioEnd_) return std::nullopt;
  // A walk reads headers one frame apart: a window saves a read call per frame.
  if (offset < windowStart_ || offset + 4 > windowStart_ + window_.size()) {
    windowStart_ = offset;
    window_ = ReadBytes(*file_, offset, kSearchBytes);
  }
  return ParseFrameHeader(std::string_view(window_).substr(offset - windowStart_, 4));
}

std::optional<uint64_t> Mp3Timeline::FrameFrom(uint64_t from) const {
  const uint64_t last = std::min(audioEnd_, from + kSearchBytes);
  for (uint64_t offset = from; offset + 4 <= last; ++offset) {
    std::optional<MpegFrameHeader> header = HeaderAt(offset);
    if (!header) continue;
    const uint64_t next = offset + header->frameBytes;
    if (next >= audioEnd_) return offset;
    std::optional<MpegFrameHeader> following = HeaderAt(next);
    if (following && following->SameStream(*header)) return offset;
  }
  return std::nullopt;
}

std::optional<uint64_t> Mp3Timeline::FrameHolding(uint64_t byte) const {
  // Frames are under 2 KiB: one that starts in the 4 KiB before the byte leads to it.
  std::optional<uint64_t> frame = FrameFrom(byte > audioStart_ + 4096 ? byte - 4096 : audioStart_);
  if (!frame) return std::nullopt;
  while (true) {
    std::optional<MpegFrameHeader> header = HeaderAt(*frame);
    if (!header || *frame + header->frameBytes > byte || *frame + header->frameBytes >= audioEnd_) return frame;
    *frame += header->frameBytes;
  }
}

std::optional<uint64_t> Mp3Timeline::Skip(uint64_t offset, uint64_t frames) const {
  for (uint64_t skipped = 0; skipped < frames && offset < audioEnd_;) {
    std::optional<MpegFrameHeader> header = HeaderAt(offset);
    if (!header) {
      // Damaged bytes between frames: go on from the next frame.
      std::optional<uint64_t> next = FrameFrom(offset + 1);
      if (!next) return std::nullopt;
      offset = *next;
      continue;
    }
    offset += header->frameBytes;
    ++skipped;
  }
  return std::min(offset, audioEnd_);
}

bool Mp3Timeline::LooksConstant() const {
  uint64_t offset = audioStart_;
  for (int i = 0; i < kFramesCompared && offset < audioEnd_; ++i) {
    std::optional<MpegFrameHeader> header = HeaderAt(offset);
    if (!header) break;
    if (header->bitrateKbps != first_.bitrateKbps) return false;
    offset += header->frameBytes;
  }
  return true;
}

uint64_t Mp3Timeline::FrameIndexAt(int64_t ms) const {
  return static_cast<uint64_t>(ms) * static_cast<uint64_t>(first_.sampleRate) /
         (1000 * static_cast<uint64_t>(first_.samplesPerFrame));
}

std::optional<uint64_t> Mp3Timeline::FrameAt(int64_t ms) const {
  if (ms >= durationMs_) return audioEnd_;
  const uint64_t frame = FrameIndexAt(std::max<int64_t>(ms, 0));
  if (frame == 0) return audioStart_;
  std::optional<uint64_t> found;
  if (table_ && table_->percentToc.size() == 100) {
    // The Xing table: the byte position, in 256ths of the stream, of each percent.
    const double percent = static_cast<double>(ms) * 100.0 / static_cast<double>(durationMs_);
    const size_t index = std::min<size_t>(99, static_cast<size_t>(percent));
    const double before = table_->percentToc[index];
    const double after = index < 99 ? table_->percentToc[index + 1] : 256.0;
    const double fraction = (before + (after - before) * (percent - static_cast<double>(index))) / 256.0;
    const uint64_t streamBytes = table_->streamBytes > 0 ? table_->streamBytes : audioEnd_ - tableFrame_;
    const auto estimate = tableFrame_ + static_cast<uint64_t>(fraction * static_cast<double>(streamBytes));
    found = FrameHolding(std::max(estimate, audioStart_));
  } else if (table_ && table_->framesPerEntry > 0) {
    // The VBRI table: the bytes of each run of frames, then the frames left over.
    const uint64_t runs = std::min<uint64_t>(frame / table_->framesPerEntry, table_->entryBytes.size());
    uint64_t estimate = audioStart_;
    for (uint64_t run = 0; run < runs; ++run) estimate += table_->entryBytes[run];
    std::optional<uint64_t> start = FrameFrom(std::min(estimate, audioEnd_));
    if (start) found = Skip(*start, frame - runs * table_->framesPerEntry);
  } else if (constant_) {
    // Frames differ by a padding byte at most: the estimate is within a byte or two.
    const auto estimate = audioStart_ + static_cast<uint64_t>(static_cast<double>(frame) * AverageFrameBytes(first_));
    found = FrameFrom(std::max(audioStart_, estimate >= 2 ? estimate - 2 : 0));
  } else if (walk_ && !walk_->offsets.empty()) {
    const uint64_t noted = std::min<uint64_t>(frame / Mp3Walk::kStride, walk_->offsets.size() - 1);
    found = Skip(walk_->offsets[noted], frame - noted * Mp3Walk::kStride);
  } else {
    found = Skip(audioStart_, frame);
  }
  if (!found) return std::nullopt;
  return std::min(*found, audioEnd_);
}
