// Music delivery: which request paths belong to music sharing, and streaming a track.
#include "music/BufferedFile.h"
#include "music/Music.h"
#include "platform/clock/clock.h"
#include "platform/fs/fs.h"
#include "platform/log/log.h"
#include "platform/musiclibrary/musiclibrary.h"
#include "tivo/PathText.h"

using platform::Level;
using platform::Log;

namespace {

constexpr size_t kPieceBytes = 4096;
// The file is read ahead in larger blocks than it is sent, which saves most of the
// read calls; memory use stays fixed whatever the file's size.
constexpr size_t kReadAheadBytes = 65536;

}  // namespace

bool Music::Claims(const std::string& path) const {
  std::optional<std::string> decoded = unescapeMusicPath(path);
  Log(Level::Debug, "isMusicFilePrefix: %s", decoded.value_or("").c_str());
  if (!decoded || HasParentComponent(*decoded)) return false;
  const std::string& text = *decoded;
  // An empty container name would otherwise claim every request of the server.
  bool symbolic =
      !ROOT_CONTAINER.empty() && (text.starts_with(ABSOLUTE_ROOT_CONTAINER) || text.starts_with(ROOT_CONTAINER));
  return symbolic || text.starts_with(ITUNES_FS_PATH) || text.ends_with(".mp3") || text.ends_with(".MP3") ||
         text.ends_with(".m4a") || text.ends_with(".M4A");
}

bool Music::IsInMusicFolders(const std::string& normalizedPath) const {
  return IsAtOrBelow(normalizedPath, platform::fs::kMusicLibraryFolder) || IsAtOrBelow(normalizedPath, DOWNLOADS_PATH);
}

bool Music::IsDeliverable(const std::string& path) const {
  std::optional<std::string> normalized = platform::fs::NormalizePhonePath(path);
  return normalized && (IsInMusicFolders(*normalized) || deliverableElsewhere.contains(*normalized));
}

void Music::SendFile(const std::string& path, const FileQuery&, HttpDelegate& httpDelegate) const {
  SendTrack(path, httpDelegate);
  Log(Level::Debug, "sent music");
}

void Music::SendTrack(const std::string& path, HttpDelegate& httpDelegate) const {
  Log(Level::Debug, "Music SendFile for file = %s", path.c_str());
  std::optional<std::string> real = TranslateSymbolicPath(path);
  std::optional<BufferedFile> file;
  std::optional<uint64_t> size;
  // Only audio: the music and downloads folders may hold other files too.
  if (real && !HasParentComponent(*real) && IsDeliverable(*real) &&
      platform::IsAudioFileName(real->substr(real->rfind('/') + 1))) {
    file = BufferedFile::Open(*real, kReadAheadBytes);
    if (file) size = file->Size();
  }
  if (!size) {
    Log(Level::Error, "Unable to open file [%s]", real.value_or("").c_str());
    return;
  }

  httpDelegate.WriteString(
      "HTTP/1.0 200 OK\r\n"
      "Server: Tervane/1.0\r\n"
      "Date: " +
      platform::LocalDateTimeText(platform::Now()) +
      "\r\n"
      "Content-Length: " +
      std::to_string(*size) +
      "\r\n"
      "Content-Type: audio/mpeg\r\n"
      "Connection: close\r\n"
      "\r\n");
  Log(Level::Debug, "Music request sending file..");
  char buffer[kPieceBytes];
  bool written = true;
  while (written) {
    size_t count = file->Read(buffer, sizeof buffer);
    if (count == 0) break;  // the end of the file, or a read error
    written = httpDelegate.WriteData(buffer, static_cast<int>(count));
    Log(Level::Debug, "Music SendFile wrote %d bytes", static_cast<int>(count));
  }
  file.reset();
  Log(Level::Debug, "Music SendFile request ended.");
}
