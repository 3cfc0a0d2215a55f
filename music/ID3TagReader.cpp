/*
 * Fills a catalogue entry's text fields from the ID3v2 frames at the start of its file. ReadID3Tag
 * checks the tag header and picks a reader by major version; that reader passes over any extended
 * header and describes its frame layout in a FrameFormat. ReadFrames does the rest for all
 * versions, using only the file's read position to move from frame to frame, so every byte of a
 * frame must be consumed before the next header is read.
 */
#include "music/ID3TagReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "music/TagText.h"

namespace {

constexpr int kExtendedHeaderFlag = 0x40;
constexpr size_t kSkipPiece = 1024;

using Field = base::SharedText MusicFileEntry::*;

struct WantedFrame {
  const char* id;
  Field field;
};

// How one version lays out its frames.
struct FrameFormat {
  size_t headerSize;  // 6 (2.2) or 10
  size_t idLength;    // 3 (2.2) or 4
  int64_t (*size)(const unsigned char* header);
  std::span<const WantedFrame> wanted;
  std::span<const Field> stopFields;  // all present: reading stops
};

// The three size bytes follow the 3-byte id, highest first: 0, 1, 2 gives 256 + 2 = 258.
int64_t Size24(const unsigned char* header) { return header[3] * 65536 + header[4] * 256 + header[5]; }

// Versions 2.3 and 2.4 alike: a plain big-endian 32-bit number taken as signed.
int64_t SignedSize32(const unsigned char* header) {
  // Each byte is widened to unsigned before its shift, as shifting a large top byte into the sign
  // bit of an int is a trap. Bytes FF FF FF FF come out as -1, which ends the loop in ReadFrames.
  uint32_t value = static_cast<uint32_t>(header[4]) << 24 | static_cast<uint32_t>(header[5]) << 16 |
                   static_cast<uint32_t>(header[6]) << 8 | header[7];
  return static_cast<int32_t>(value);
}

constexpr WantedFrame kWanted22[] = {
    {"TT2", &MusicFileEntry::title}, {"TP1", &MusicFileEntry::artist}, {"TAL", &MusicFileEntry::album}};
constexpr WantedFrame kWanted23[] = {{"TIT2", &MusicFileEntry::title},
                                     {"TPE1", &MusicFileEntry::artist},
                                     {"TALB", &MusicFileEntry::album},
                                     {"TYER", &MusicFileEntry::year}};
// Version 2.4 reads no year but still waits for one, so it reads on to the padding.
constexpr WantedFrame kWanted24[] = {
    {"TIT2", &MusicFileEntry::title}, {"TPE1", &MusicFileEntry::artist}, {"TALB", &MusicFileEntry::album}};
constexpr Field kStop22[] = {&MusicFileEntry::title, &MusicFileEntry::artist, &MusicFileEntry::album};
constexpr Field kStop23And24[] = {&MusicFileEntry::title, &MusicFileEntry::artist, &MusicFileEntry::album,
                                  &MusicFileEntry::year};

void ReadFrames(MusicFileEntry& entry, BufferedFile& file, const FrameFormat& format) {
  unsigned char header[10];
  int64_t size = 0;
  auto nextHeader = [&] {
    // A header cut short by the end of the file counts as none, so leftover bytes of the previous
    // header are never taken for a frame.
    if (file.Read(header, format.headerSize) != format.headerSize) return false;
    size = format.size(header);
    return true;
  };
  if (!nextHeader()) return;
  // Zero padding after the last frame reads as a header of size 0 and ends the loop here.
  while (size > 0) {
    int64_t readCount = 0;
    auto wanted = std::find_if(format.wanted.begin(), format.wanted.end(), [&](const WantedFrame& frame) {
      return std::memcmp(header, frame.id, format.idLength) == 0;
    });
    if (wanted != format.wanted.end() && size <= static_cast<int64_t>(kMaxFrameBytes)) {
      // The extra zero byte ends the text when the frame has no terminator or the file stops
      // early. It also keeps the pointer past the encoding byte inside the string for a frame of
      // size 1, whose text is then empty.
      std::string data(static_cast<size_t>(size) + 1, '\0');
      readCount = static_cast<int64_t>(file.Read(data.data(), static_cast<size_t>(size)));
      // Skip the encoding byte; the text ends at the first zero byte.
      entry.*(wanted->field) = TagText(data.c_str() + 1);
    } else {
      char scratch[kSkipPiece];
      while (readCount < size) {
        // Unwanted frames are read and dropped in pieces: 2500 bytes go as 1024, 1024 and 452.
        size_t piece = static_cast<size_t>(std::min<int64_t>(size - readCount, kSkipPiece));
        size_t count = file.Read(scratch, piece);
        if (count == 0) break;
        readCount += static_cast<int64_t>(count);
      }
    }
    // Values the entry had before the call count too, so an entry with all the stop fields set is
    // left after one frame. Until then, a repeated frame replaces the text of the earlier one.
    bool complete = std::all_of(format.stopFields.begin(), format.stopFields.end(),
                                [&](Field field) { return (entry.*field).has_value(); });
    if (complete || readCount <= 0 || !nextHeader()) return;
  }
}

}  // namespace

void ReadID3Tag(MusicFileEntry& entry, const os::fs::FileSystem& files) {
  if (!entry.path) return;
  std::optional<BufferedFile> file = BufferedFile::Open(entry.path.str(), 16384, files);
  if (!file) return;
  unsigned char header[10];
  // The version is byte 3 and the flags byte 5. The tag size in the last four bytes is read only
  // to bring the position to the first byte after the header.
  if (file->Read(header, sizeof header) != sizeof header || std::memcmp(header, "ID3", 3) != 0) return;
  int flags = header[5];
  switch (header[3]) {
    case 2:
      ReadID3v22Tag(entry, *file);
      break;
    case 3:
      ReadID3v23Tag(entry, *file, flags);
      break;
    case 4:
      ReadID3v24Tag(entry, *file, flags);
      break;
    default:
      break;
  }
}

void ReadID3v22Tag(MusicFileEntry& entry, BufferedFile& file) {
  ReadFrames(entry, file, {6, 3, Size24, kWanted22, kStop22});
}

void ReadID3v23Tag(MusicFileEntry& entry, BufferedFile& file, int flags) {
  if (flags & kExtendedHeaderFlag) {
    // Exactly 10 bytes, whatever the extended header's own size says.
    unsigned char extended[10];
    file.Read(extended, sizeof extended);
  }
  ReadFrames(entry, file, {10, 4, SignedSize32, kWanted23, kStop23And24});
}

void ReadID3v24Tag(MusicFileEntry& entry, BufferedFile& file, int flags) {
  if (flags & kExtendedHeaderFlag) {
    // A 4-byte size (not used) and the number of flag bytes, which are passed over.
    unsigned char extended[5] = {};
    // The array starts as zeros, so if the file ends before the fifth byte, the count is 0 and the
    // loop below does not run. With a count of 1, six bytes are passed over in all.
    file.Read(extended, sizeof extended);
    for (int i = 0; i < extended[4]; ++i) {
      unsigned char flagByte;
      file.Read(&flagByte, 1);
    }
  }
  ReadFrames(entry, file, {10, 4, SignedSize32, kWanted24, kStop23And24});
}
