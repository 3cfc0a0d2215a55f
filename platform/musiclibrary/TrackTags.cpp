#include "platform/musiclibrary/TrackTags.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <climits>

namespace platform {
namespace {

std::optional<std::string> Text(const TagLib::String& value) {
  if (value.isEmpty()) return std::nullopt;
  return value.to8Bit(true);
}

}  // namespace

TrackTags ReadTrackTags(const std::string& hostPath) {
  TrackTags tags;
  TagLib::FileRef file(hostPath.c_str(), true, TagLib::AudioProperties::Average);
  if (file.isNull()) return tags;
  if (const TagLib::Tag* tag = file.tag()) {
    tags.title = Text(tag->title());
    tags.artist = Text(tag->artist());
    tags.album = Text(tag->album());
  }
  if (const TagLib::AudioProperties* properties = file.audioProperties()) {
    tags.durationInMS = std::clamp(properties->lengthInMilliseconds(), 0, INT_MAX);
  }
  return tags;
}

}  // namespace platform
