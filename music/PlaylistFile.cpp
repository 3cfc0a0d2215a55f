#include "music/PlaylistFile.h"

#include "music/BufferedFile.h"
#include "music/TagText.h"

namespace {

constexpr size_t kMaxLineBytes = 255;

// The next line without its line end; nothing at the end of the file.
std::optional<std::string> ReadPlaylistLine(BufferedFile& file) {
  std::optional<std::string> line = file.ReadLine(kMaxLineBytes);
  if (!line) return std::nullopt;
  // A line cut at the byte limit loses its last byte as if it were the line end, but
  // the file's last line, when no newline ends it, keeps all of its bytes.
  bool cutAtLimit = line->size() == kMaxLineBytes && !file.AtEnd();
  if (line->back() == '\n' || cutAtLimit) line->pop_back();
  return TagText(*line);
}

}  // namespace

std::optional<std::vector<PlaylistRecord>> ReadPlaylistFile(std::string_view phonePath,
                                                            const os::fs::FileSystem& files) {
  std::optional<BufferedFile> file = BufferedFile::Open(phonePath, 16384, files);
  if (!file) return std::nullopt;
  std::vector<PlaylistRecord> records;
  while (std::optional<std::string> first = ReadPlaylistLine(*file)) {
    PlaylistRecord record;
    record.path = std::move(*first);
    record.artist = ReadPlaylistLine(*file).value_or("");
    record.title = ReadPlaylistLine(*file).value_or("");
    record.album = ReadPlaylistLine(*file).value_or("");
    ReadPlaylistLine(*file);
    ReadPlaylistLine(*file);
    records.push_back(std::move(record));
  }
  return records;
}
