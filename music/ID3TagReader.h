// Copies title, artist, album and (version 2.3) year from the ID3v2 tag at the start of
// a download's MP3 file into its catalogue entry. Frames are read one after another
// until a zero or negative frame size, the end of the file, or until every field the
// version can fill is present; the tag's own size is not used. Text is taken up to its
// first zero byte, after the encoding byte, which is not looked at. Frames larger than
// kMaxFrameBytes are passed over like unwanted frames, without allocating for them.
// Nothing is logged; a file without a readable tag leaves the entry as it was.
// Thread-safe: each call opens and closes its own file.
#pragma once

#include <cstddef>

#include "music/BufferedFile.h"
#include "music/MusicFileEntry.h"
#include "os/fs/fs.h"

inline constexpr size_t kMaxFrameBytes = size_t{1024} * 1024;

// Opens the file at `entry.path`, checks the 10-byte tag header and hands the file to
// the reader of the tag's major version (2, 3 or 4; any other version is no tag).
void ReadID3Tag(MusicFileEntry& entry, const os::fs::FileSystem& files = os::fs::Process());

// The frame readers; each starts right after the tag header and leaves the file open.
// `flags` is the tag header's flag byte (0x40: an extended header follows).
void ReadID3v22Tag(MusicFileEntry& entry, BufferedFile& file);
void ReadID3v23Tag(MusicFileEntry& entry, BufferedFile& file, int flags);
void ReadID3v24Tag(MusicFileEntry& entry, BufferedFile& file, int flags);
