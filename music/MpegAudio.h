// The bytes of an MP3 file that seeking needs: MPEG audio frame headers, the ID3v2 tag
// ahead of the audio, and the seek tables an encoder leaves in the first frame (Xing or
// Info by LAME and most encoders, VBRI by Fraunhofer's). Pure functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct MpegFrameHeader {
  int version = 1;  // 1, 2, or 25 for MPEG 2.5
  int layer = 3;
  bool mono = false;
  int bitrateKbps = 0;
  int sampleRate = 0;
  int samplesPerFrame = 0;
  size_t frameBytes = 0;  // the whole frame, header included

  // Whether a frame with header `other` can follow this one in the same stream.
  bool SameStream(const MpegFrameHeader& other) const {
    return version == other.version && layer == other.layer && sampleRate == other.sampleRate;
  }
};

// The header of the frame starting at `bytes` (at least 4 of them); nothing for bytes that
// are not a frame header, or one of free bit rate.
std::optional<MpegFrameHeader> ParseFrameHeader(std::string_view bytes);

// The length of the ID3v2 tag starting at `bytes` (its footer included), 0 when there is
// none.
uint64_t Id3v2Length(std::string_view bytes);

// The seek table of a first frame: the audio frames that follow it and, when given, the
// stream's length in bytes and a table of byte positions.
struct VbrTable {
  uint64_t frames = 0;
  uint64_t streamBytes = 0;  // 0 when not given
  // Xing: byte position (in 256ths of streamBytes) of each percent of the duration.
  std::vector<uint8_t> percentToc;
  // VBRI: the byte length of each run of `framesPerEntry` frames.
  std::vector<uint64_t> entryBytes;
  uint64_t framesPerEntry = 0;
};

// The Xing/Info or VBRI table of the frame `frame` (its whole bytes) with header `header`;
// nothing when it holds neither or no frame count.
std::optional<VbrTable> ParseVbrTable(std::string_view frame, const MpegFrameHeader& header);
