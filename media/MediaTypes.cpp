/*
 * Tells what a file is from its name alone, by looking the extension up in one constant table.
 * IsSongName and IsPictureName both go through MediaTypeOf and compare the kind, so a new row in
 * the table reaches all three. TitleOfFile finds the extension by the same last-dot rule but does
 * not consult the table, so it cuts off unknown extensions too.
 */
#include "media/MediaTypes.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace media {
namespace {

constexpr std::string_view kMp3 = kSongContentType;
constexpr std::string_view kJpeg = kPictureContentType;

// Extensions here must be in lower case and no longer than kLongestExtension, or MediaTypeOf can
// never match them. The m4p row is still a Song, so IsSongName accepts it; callers must look at
// `delivery` to tell that it is protected.
constexpr std::array kTypes = {
    MediaType{"mp3", MediaKind::Song, kMp3, Delivery::AsItIs},
    MediaType{"m4a", MediaKind::Song, kMp3, Delivery::Transcoded},  // AAC or ALAC
    MediaType{"m4b", MediaKind::Song, kMp3, Delivery::Transcoded},  // an audiobook's AAC
    MediaType{"mp4", MediaKind::Song, kMp3, Delivery::Transcoded},
    MediaType{"aac", MediaKind::Song, kMp3, Delivery::Transcoded},  // raw ADTS
    MediaType{"m4p", MediaKind::Song, kMp3, Delivery::Protected},
    MediaType{"flac", MediaKind::Song, kMp3, Delivery::Transcoded},
    MediaType{"ogg", MediaKind::Song, kMp3, Delivery::Transcoded},  // Vorbis (or Opus)
    MediaType{"oga", MediaKind::Song, kMp3, Delivery::Transcoded},
    MediaType{"opus", MediaKind::Song, kMp3, Delivery::Transcoded},
    MediaType{"wav", MediaKind::Song, kMp3, Delivery::Transcoded},
    MediaType{"aif", MediaKind::Song, kMp3, Delivery::Transcoded},
    MediaType{"aiff", MediaKind::Song, kMp3, Delivery::Transcoded},
    MediaType{"wma", MediaKind::Song, kMp3, Delivery::Transcoded},
    MediaType{"jpg", MediaKind::Picture, kJpeg, Delivery::Drawn},
    MediaType{"jpeg", MediaKind::Picture, kJpeg, Delivery::Drawn},
    MediaType{"png", MediaKind::Picture, kJpeg, Delivery::Drawn},
    MediaType{"gif", MediaKind::Picture, kJpeg, Delivery::Drawn},
    MediaType{"heic", MediaKind::Picture, kJpeg, Delivery::Drawn},
    MediaType{"heif", MediaKind::Picture, kJpeg, Delivery::Drawn},
    MediaType{"avif", MediaKind::Picture, kJpeg, Delivery::Drawn},
    MediaType{"webp", MediaKind::Picture, kJpeg, Delivery::Drawn},
    MediaType{"tif", MediaKind::Picture, kJpeg, Delivery::Drawn},
    MediaType{"tiff", MediaKind::Picture, kJpeg, Delivery::Drawn},
};

// The longest extension in the table: a longer one is none of them.
constexpr size_t kLongestExtension = 4;

}  // namespace

const MediaType* MediaTypeOf(std::string_view name) {
  // Cutting the folders off first keeps a dot in a folder's name from counting: "/a.mp3/song" has
  // no extension. Without a slash, npos + 1 wraps to 0 and the whole name stays.
  name = name.substr(name.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  // The length test also guards the four-byte buffer below. For "a.jpeg" it computes 6 - 1 - 1 =
  // 4, which passes; "a.jpegs" gives 5 and is refused before anything is copied.
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > kLongestExtension) return nullptr;
  std::array<char, kLongestExtension> lower{};
  const std::string_view extension = name.substr(dot + 1);
  // Taking each character as unsigned char matters for names in UTF-8: std::tolower is undefined
  // for negative values other than EOF.
  std::transform(extension.begin(), extension.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The view covers just the characters written, since the buffer's leftover zero bytes would make
  // "mp3" differ from its row. A name ending in a dot gives an empty view, which matches no row.
  const std::string_view wanted(lower.data(), extension.size());
  const auto* found =
      std::find_if(kTypes.begin(), kTypes.end(), [&](const MediaType& t) { return t.extension == wanted; });
  return found == kTypes.end() ? nullptr : &*found;
}

std::string_view TitleOfFile(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  // Only the last extension goes: "/a/b.tar.gz" gives "b.tar". The result is a view into `path`,
  // so it is valid only as long as the caller's characters are.
  return dot == 0 || dot == std::string_view::npos ? name : name.substr(0, dot);
}

bool IsSongName(std::string_view name) {
  const MediaType* type = MediaTypeOf(name);
  return type && type->kind == MediaKind::Song;
}

bool IsPictureName(std::string_view name) {
  const MediaType* type = MediaTypeOf(name);
  return type && type->kind == MediaKind::Picture;
}

}  // namespace media
