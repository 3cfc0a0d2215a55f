// The kinds of media file Tervane shares, told by the extension of their names in any
// case: one table that the folder scans, the listings and the delivery all read, so that
// none of them takes a file the others refuse.
#pragma once

#include <string_view>

namespace media {

enum class MediaKind { Song, Picture };

// What the TiVo is told and sent for each kind, whatever the file holds.
inline constexpr std::string_view kSongContentType = "audio/mpeg";
inline constexpr std::string_view kPictureContentType = "image/jpeg";

// How a file of the type reaches the TiVo.
enum class Delivery {
  AsItIs,      // MP3: the file's own bytes
  Transcoded,  // other audio: decoded and encoded to MP3 as it streams
  Protected,   // audio under DRM (.m4p): never playable
  Drawn,       // a picture: decoded, fitted and encoded as a JPEG
};

struct MediaType {
  std::string_view extension;  // lower case, without the dot
  MediaKind kind;
  std::string_view contentType;  // the kind's content type
  Delivery delivery;
};

// The type of the file `name` (a file name or a path) by its extension; nullptr for a
// name with no extension after its last slash, a hidden file's bare name (".mp3"), or an
// extension of no media file shared.
const MediaType* MediaTypeOf(std::string_view name);

// The title a file is shown by when nothing else names it: its name without the path and
// the extension ("/a/Road Trip.m3u" -> "Road Trip"; ".hidden" stays whole).
std::string_view TitleOfFile(std::string_view path);

// Whether `name` is a song's or a picture's by MediaTypeOf.
bool IsSongName(std::string_view name);
bool IsPictureName(std::string_view name);

}  // namespace media
