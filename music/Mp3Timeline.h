// Time and bytes of one MP3 file: its exact duration, and the frame that holds a moment,
// so a TiVo's fast-forward, rewind or resume starts the stream there. The duration comes
// from the Xing/Info or VBRI frame count, else from the constant bit rate, else from
// walking every frame header; a moment is found through the Xing or VBRI table, the
// constant bit rate, or the walk, and always ends on a frame's first byte.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "music/BufferedFile.h"
#include "music/MpegAudio.h"

// What walking a file that has neither a table nor one bit rate finds, kept so that it is
// walked once: its frame count, and where every kStride-th frame starts.
struct Mp3Walk {
  static constexpr uint64_t kStride = 64;
  uint64_t frames = 0;
  std::vector<uint64_t> offsets;  // of frames 0, kStride, 2 kStride...
};

class Mp3Timeline {
 public:
  // The timeline of `file` (of `fileSize` bytes), which must outlive it; nothing when no
  // two frames in a row are found in the first 64 KiB after the ID3v2 tag. A file to be
  // walked takes `walked` instead, when given (the walk of this very file as it is).
  static std::optional<Mp3Timeline> Read(const BufferedFile& file, uint64_t fileSize,
                                         std::shared_ptr<const Mp3Walk> walked = nullptr);
  // The walk the timeline made or was given; null for a file with a table or one bit rate.
  const std::shared_ptr<const Mp3Walk>& walk() const { return walk_; }

  int64_t DurationMs() const { return durationMs_; }
  // The offset of the frame that holds `ms` (0 or more): the end of the audio when `ms`
  // is at or past the duration, nothing when no frame is found where one should be.
  std::optional<uint64_t> FrameAt(int64_t ms) const;

 private:
  Mp3Timeline(const BufferedFile& file, uint64_t audioStart, uint64_t audioEnd, const MpegFrameHeader& first)
      : file_(&file), audioStart_(audioStart), audioEnd_(audioEnd), first_(first) {}

  // The first frame at or after `from` that another frame of the stream follows (or the
  // audio's end), searched over 64 KiB.
  std::optional<uint64_t> FrameFrom(uint64_t from) const;
  // The frame whose bytes include `byte`.
  std::optional<uint64_t> FrameHolding(uint64_t byte) const;
  // From the frame at `offset`, `frames` frames on (or the audio's end): the offset.
  std::optional<uint64_t> Skip(uint64_t offset, uint64_t frames) const;
  std::optional<MpegFrameHeader> HeaderAt(uint64_t offset) const;
  // Whether the first frames all have the first one's bit rate.
  bool LooksConstant() const;
  uint64_t FrameIndexAt(int64_t ms) const;

  const BufferedFile* file_;
  uint64_t audioStart_;  // the first audio frame (after any Xing, Info or VBRI frame)
  uint64_t audioEnd_;    // the end of the last frame's bytes (before an ID3v1 tag)
  MpegFrameHeader first_;
  std::optional<VbrTable> table_;
  uint64_t tableFrame_ = 0;  // the offset of the frame that holds the table
  bool constant_ = false;
  uint64_t frames_ = 0;
  int64_t durationMs_ = 0;
  std::shared_ptr<const Mp3Walk> walk_;
  // The bytes last read, from windowStart_: a timeline is used by one thread at a time.
  mutable std::string window_;
  mutable uint64_t windowStart_ = 0;
};
