// The text chunks of an AIFF or AIFF-C file: the name (NAME) and author (AUTH) that
// FFmpeg, SoX and most tools write, which TagLib does not read (it reads only an ID3
// chunk in these files).
#pragma once

#include <taglib/tiostream.h>

#include <string>

namespace media::tags {

struct AiffText {
  std::string name;  // UTF-8; empty when the file has none
  std::string author;
};

// The texts of the AIFF file read through `stream` (from any position; it is left at
// an unspecified one). Empty texts for a file that is not AIFF or is damaged; a text's
// bytes that are not UTF-8 are read as Latin-1.
AiffText ReadAiffText(TagLib::IOStream& stream);

}  // namespace media::tags
