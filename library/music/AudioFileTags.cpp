// The tags of one audio file as a library track, read through the media layer's tags.
#include "library/music/musiclibrary.h"
#include "media/tags/TrackTags.h"
#include "os/fs/fs.h"

namespace library {
namespace {

base::SharedText Text(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return base::SharedText(value);
}

}  // namespace

std::optional<MLTrack> ReadAudioFileTags(std::string_view phonePath, const os::fs::FileSystem& files) {
  std::optional<std::string> host = files.HostPath(phonePath);
  media::tags::TrackTagTexts tags;
  if (host) {
    tags = media::tags::ReadTrackTagTexts(*host);
  } else {
    tags.unplayable = "cannot be opened";
  }
  if (!tags.unplayable.empty()) {
    media::tags::LogUnplayable(phonePath, tags.unplayable);
    return std::nullopt;
  }
  MLTrack track;
  track.path = base::SharedText(phonePath);
  track.title = Text(tags.title);
  track.artist = Text(tags.artist);
  track.album = Text(tags.album);
  track.durationInMS = tags.durationInMS;
  return track;
}

}  // namespace library
