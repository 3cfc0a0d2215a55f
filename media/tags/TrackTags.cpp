#include "media/tags/TrackTags.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/infotag.h>
#include <taglib/mp4properties.h>
#include <taglib/tag.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <climits>

#include "media/MediaTypes.h"
#include "media/audio/mp3_transcoder.h"
#include "media/tags/AiffText.h"
#include "media/tags/BufferedReadStream.h"
#include "os/fs/fs.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace media::tags {
namespace {

base::SharedText Text(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return base::SharedText(value);
}

void Fill(std::string& text, const TagLib::String& value) {
  if (text.empty()) text = value.to8Bit(true);
}

// The tags TagLib reads: a WAV's ID3 chunk first, then its RIFF INFO list.
void ReadTags(const TagLib::FileRef& file, TrackTagTexts& tags) {
  if (const TagLib::Tag* tag = file.tag()) {
    Fill(tags.title, tag->title());
    Fill(tags.artist, tag->artist());
    Fill(tags.album, tag->album());
  }
  if (const auto* wav = dynamic_cast<const TagLib::RIFF::WAV::File*>(file.file()); wav && wav->hasInfoTag()) {
    const TagLib::RIFF::Info::Tag* info = wav->InfoTag();
    Fill(tags.title, info->title());
    Fill(tags.artist, info->artist());
    Fill(tags.album, info->album());
  }
}

// TagLib's playing time, when it found audio it knows: 0 for none (no frames, no
// properties, or an MP4 whose codec is neither AAC nor ALAC).
int32_t TagLibDurationMs(const TagLib::FileRef& file) {
  const TagLib::AudioProperties* properties = file.isNull() ? nullptr : file.audioProperties();
  if (!properties || properties->sampleRate() <= 0) return 0;
  if (const auto* mp4 = dynamic_cast<const TagLib::MP4::Properties*>(properties);
      mp4 && mp4->codec() == TagLib::MP4::Properties::Unknown) {
    return 0;
  }
  return std::clamp(properties->lengthInMilliseconds(), 0, INT_MAX);
}

}  // namespace

TrackTags ReadTrackTags(const std::string& hostPath) {
  TrackTagTexts texts = ReadTrackTagTexts(hostPath);
  return {Text(texts.title), Text(texts.artist), Text(texts.album), texts.durationInMS, texts.unplayable.empty()};
}

TrackTagTexts ReadTrackTagTexts(const std::string& hostPath) {
  TrackTagTexts tags;
  const media::MediaType* type = media::MediaTypeOf(hostPath);
  if (type && type->delivery == media::Delivery::Protected) {
    tags.unplayable = "protected by DRM";
    return tags;
  }
  // Read-only: TagLib otherwise opens for writing where it may, and the close of every
  // file read would look like a change to whoever watches the folders (this program).
  BufferedReadStream stream(hostPath);
  if (!stream.isOpen()) {
    tags.unplayable = "cannot be opened";
    return tags;
  }
  if (stream.length() == 0) {
    tags.unplayable = "empty";
    return tags;
  }
  {
    TagLib::FileRef file(&stream, true, TagLib::AudioProperties::Average);
    if (!file.isNull()) ReadTags(file, tags);
    tags.durationInMS = TagLibDurationMs(file);
  }
  if (type && (type->extension == "aif" || type->extension == "aiff")) {
    AiffText text = ReadAiffText(stream);
    if (tags.title.empty()) tags.title = std::move(text.name);
    if (tags.artist.empty()) tags.artist = std::move(text.author);
  }
  if (tags.durationInMS == 0) {
    std::optional<int64_t> decoded = audio::HostFileAudioDurationMs(hostPath);
    if (!decoded) {
      tags.unplayable = "no audio in it can be decoded";
    } else {
      tags.durationInMS = static_cast<int32_t>(std::clamp<int64_t>(*decoded, 0, INT_MAX));
    }
  }
  return tags;
}

void LogUnplayable(std::string_view phonePath, const std::string& why) {
  Log(Level::Error, "Not listed: %.*s: %s", static_cast<int>(phonePath.size()), phonePath.data(), why.c_str());
}

}  // namespace media::tags
