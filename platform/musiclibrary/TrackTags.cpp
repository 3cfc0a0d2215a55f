/*
 * Reads the title, artist, album and playing time of an audio file through TagLib.
 * ReadTrackTagTexts does the reading into plain strings, ReadTrackTags turns those into shared
 * texts, and ReadAudioFileTags does the same starting from a phone path. A file that cannot be
 * opened or recognised gives empty tags and no error.
 */
#include "platform/musiclibrary/TrackTags.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <climits>

#include "platform/fs/fs.h"
#include "platform/musiclibrary/BufferedReadStream.h"
#include "platform/musiclibrary/musiclibrary.h"

namespace platform {
namespace {

SharedText Text(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return SharedText(value);
}

}  // namespace

TrackTags ReadTrackTags(const std::string& hostPath) {
  TrackTagTexts texts = ReadTrackTagTexts(hostPath);
  return {Text(texts.title), Text(texts.artist), Text(texts.album), texts.durationInMS};
}

TrackTagTexts ReadTrackTagTexts(const std::string& hostPath) {
  TrackTagTexts tags;
  // Read-only: TagLib otherwise opens for writing where it may, and the close of every
  // file read would look like a change to whoever watches the folders (this program).
  BufferedReadStream stream(hostPath);
  if (!stream.isOpen()) return tags;
  // The FileRef reads through `stream` without owning it; declared after it, it is destroyed
  // first.
  TagLib::FileRef file(&stream, true, TagLib::AudioProperties::Average);
  if (file.isNull()) return tags;
  if (const TagLib::Tag* tag = file.tag()) {
    tags.title = tag->title().to8Bit(true);
    tags.artist = tag->artist().to8Bit(true);
    tags.album = tag->album().to8Bit(true);
  }
  if (const TagLib::AudioProperties* properties = file.audioProperties()) {
    // A negative length becomes 0, the value for an unknown duration: -1 gives 0, while 215000
    // stays.
    tags.durationInMS = std::clamp(properties->lengthInMilliseconds(), 0, INT_MAX);
  }
  return tags;
}

MLTrack ReadAudioFileTags(std::string_view phonePath) {
  MLTrack track;
  // Set before anything can fail, so the track names its file even when no tags can be read.
  track.path = SharedText(phonePath);
  std::optional<std::string> host = fs::HostPath(phonePath);
  if (!host) return track;
  TrackTags tags = ReadTrackTags(*host);
  track.title = std::move(tags.title);
  track.artist = std::move(tags.artist);
  track.album = std::move(tags.album);
  track.durationInMS = tags.durationInMS;
  return track;
}

}  // namespace platform
