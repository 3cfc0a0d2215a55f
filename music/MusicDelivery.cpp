#include "music/MusicDelivery.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <limits>
#include <system_error>

#include "library/music/musiclibrary.h"
#include "media/MediaTypes.h"
#include "media/audio/mp3_transcoder.h"
#include "music/BufferedFile.h"
#include "music/Mp3Timeline.h"
#include "os/clock/clock.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "os/memory/memory.h"
#include "tivo/PathText.h"

using os::Level;
using os::Log;

namespace {

// The frames are walked through a buffer this large, which saves most of the read calls.
constexpr size_t kReadAheadBytes = 65536;

// A Seek value: milliseconds, maybe negative; a number too large for 64 bits counts as
// the largest. Nothing when it is not a decimal number.
std::optional<int64_t> Milliseconds(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t value = 0;
  for (char digit : text) {
    if (value > (std::numeric_limits<int64_t>::max() - 9) / 10)
      return negative ? -1 : std::numeric_limits<int64_t>::max();
    value = value * 10 + (digit - '0');
  }
  return negative ? -value : value;
}

}  // namespace

bool MusicDelivery::IsDeliverable(const std::string& path) const {
  std::optional<std::string> normalized = os::fs::NormalizePhonePath(path);
  return normalized && (MusicPaths::IsInMusicFolders(*normalized) || catalogue_.IsTrackElsewhere(*normalized));
}

Reply MusicDelivery::Send(const std::string& path, const FileQuery& query) const {
  Log(Level::Debug, "Music SendFile for file = %s", path.c_str());
  std::optional<std::string> real = paths_.TranslateSymbolicPath(path);
  // Only audio: the music and downloads folders may hold other files too.
  const media::MediaType* type = real ? media::MediaTypeOf(*real) : nullptr;
  if (!real || HasParentComponent(*real) || !IsDeliverable(*real) || !type || type->kind != media::MediaKind::Song) {
    Log(Level::Error, "Unable to open file [%s]", real.value_or("").c_str());
    return Reply::Status(404, "Not Found");
  }
  std::optional<int64_t> seek;
  if (query.seek) {
    seek = Milliseconds(*query.seek);
    if (!seek || *seek < 0) {
      Log(Level::Error, "Seek=%s is not a time in milliseconds; sending %s from the start", query.seek->c_str(),
          real->c_str());
      seek.reset();
    }
  }
  // An MP3 goes as it is; the transcoder opens any other file itself, once it is known to
  // be there (a file that is not is told apart from one that cannot be played).
  if (type->delivery != media::Delivery::AsItIs) {
    if (std::optional<os::fs::FileInfo> file = files_.Stat(*real); !file || !file->isRegularFile) {
      Log(Level::Error, "Unable to open file [%s]", real->c_str());
      return Reply::Status(404, "Not Found");
    }
    return TranscodedReply(*real, seek);
  }
  if (std::optional<BufferedFile> file = BufferedFile::Open(*real, kReadAheadBytes, files_); file && file->Size()) {
    return Mp3Reply(*real, std::move(*file), seek);
  }
  Log(Level::Error, "Unable to open file [%s]", real->c_str());
  return Reply::Status(404, "Not Found");
}

namespace {

// The reply's head: `durationMs` as the duration TiVo's own servers send, so the progress
// bar is right for any bit rate.
std::string ReplyHead(uint64_t length, std::optional<int64_t> durationMs) {
  std::string head = "HTTP/1.0 200 OK\r\nServer: Tervane/1.0\r\nDate: " + os::LocalDateTimeText(os::Now()) +
                     "\r\nContent-Length: " + std::to_string(length) +
                     "\r\nContent-Type: " + std::string(media::kSongContentType) + "\r\n";
  if (durationMs) head += "X-TiVo-Accurate-Duration: " + std::to_string(*durationMs) + "\r\n";
  return head + "Connection: close\r\n\r\n";
}

}  // namespace

Reply MusicDelivery::Mp3Reply(const std::string& real, BufferedFile file, std::optional<int64_t> seek) const {
  const uint64_t size = *file.Size();
  const int64_t modifiedNs = files_.Stat(real).value_or(os::fs::FileInfo{}).modifiedNs;
  std::shared_ptr<const Mp3Walk> walked = walks_.Find(real, size, modifiedNs);
  std::optional<Mp3Timeline> timeline = Mp3Timeline::Read(file, size, walked);
  if (timeline && timeline->walk() && !walked) walks_.Keep(real, size, modifiedNs, timeline->walk());
  uint64_t start = 0;
  if (seek && *seek > 0) {
    if (!timeline) {
      Log(Level::Error, "No MPEG audio frames in %s to seek in; sending it from the start", real.c_str());
    } else if (*seek >= timeline->DurationMs()) {
      start = size;  // past the end: nothing left to play
    } else if (std::optional<uint64_t> frame = timeline->FrameAt(*seek)) {
      start = *frame;
    } else {
      Log(Level::Error, "No frame found at %" PRId64 " ms in %s; sending it from the start", *seek, real.c_str());
    }
  }
  const uint64_t length = size - start;
  Log(Level::Debug, "Music request sending file %s from byte %" PRIu64, real.c_str(), start);
  return Reply::WithFile(ReplyHead(length, timeline ? std::optional<int64_t>(timeline->DurationMs()) : std::nullopt),
                         FileRange{std::move(file).Release(), start, length});
}

Reply MusicDelivery::TranscodedReply(const std::string& real, std::optional<int64_t> seek) const {
  std::optional<media::audio::Mp3Transcoder> transcoder =
      media::audio::Mp3Transcoder::Open(real, mp3Bitrate_, seek.value_or(0), files_);
  if (!transcoder) {
    // The transcoder said why in the log.
    Log(Level::Error, "Unable to play [%s]", real.c_str());
    return Reply::Status(415, "Unsupported Media Type");
  }
  std::string head = ReplyHead(transcoder->ContentLength(), transcoder->DurationMs());
  Log(Level::Debug, "Music request sending %s as MP3 at %d kbit/s", real.c_str(), mp3Bitrate_);
  auto encoding = std::make_shared<media::audio::Mp3Transcoder>(std::move(*transcoder));
  return Reply::Made(std::move(head), [encoding = std::move(encoding)](ReplySink& out) mutable {
    // Encoded as it is sent: a TiVo that goes away stops the encoding at its next write.
    bool sent = true;
    for (std::string_view piece = encoding->Next(); sent && !piece.empty(); piece = encoding->Next()) {
      sent = out.Write(piece);
    }
    // The decoder's and encoder's buffers go back to the system once transcoding stops for
    // a moment, as a burst of photo renders' do.
    encoding.reset();
    os::memory::ReturnFreeMemoryWhenQuiet();
    return sent;
  });
}
