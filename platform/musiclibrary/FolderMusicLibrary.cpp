/*
 * Turns a folder of audio files into a sorted track list, using cached tags for files that have
 * not changed. MakeQuery lists the files, matches each against the cache's rows by track path,
 * reads tags where no row fits, then writes new, changed and vanished rows back in one update. It
 * holds the mutex throughout, so LastScan waits while a query runs.
 */
#include "platform/musiclibrary/FolderMusicLibrary.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <unordered_set>

#include "platform/fs/fs.h"
#include "platform/log/log.h"
#include "platform/musiclibrary/MediaLibraryCache.h"

namespace platform {
namespace {

// Size and modification time are what MakeQuery compares with a cached row to tell whether its
// tags still hold.
struct FoundFile {
  std::string relativePath;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
};

// The audio files below `hostFolder`, not following links to folders, hidden entries
// and links out of the music folder (unless allowed) left out.
std::vector<FoundFile> FindAudioFiles(const std::string& hostFolder) {
  namespace stdfs = std::filesystem;
  std::vector<FoundFile> files;
  std::error_code error;
  stdfs::recursive_directory_iterator walk(hostFolder, stdfs::directory_options::skip_permission_denied, error);
  if (error) {
    Log(Level::Error, "Music library: unable to read %s", hostFolder.c_str());
    return files;
  }
  for (auto end = stdfs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
    if (error) {
      Log(Level::Error, "Music library: unable to read below %s", hostFolder.c_str());
      break;
    }
    const stdfs::directory_entry& entry = *walk;
    std::string name = entry.path().filename().string();
    if (name.starts_with(".")) {
      // Skipping the entry alone would still let the next increment descend into a hidden folder.
      if (entry.is_directory(error)) walk.disable_recursion_pending();
      continue;
    }
    if (!IsAudioFileName(name)) continue;
    std::error_code statError;
    // Worked out from the text of the paths, so a link keeps its own name and place, not its
    // target's.
    std::string relative = entry.path().lexically_relative(hostFolder).string();
    if (entry.is_symlink(statError) &&
        !fs::StaysInsideSharedFolder(std::string(fs::kMusicLibraryFolder) + "/" + relative))
      continue;
    // This status follows links, so a link to a regular file counts as a track. A folder named
    // "live.mp3" passes the name test and is dropped here, yet the walk still goes into it.
    stdfs::file_status status = entry.status(statError);
    if (statError || !stdfs::is_regular_file(status)) continue;
    uint64_t size = entry.file_size(statError);
    auto written = entry.last_write_time(statError);
    if (statError) continue;
    // The file clock may count from another epoch, so the time is moved to the system clock before
    // it is stored as nanoseconds.
    auto modified = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    files.push_back({std::move(relative), size, modified.count()});
  }
  // The walk yields entries in no set order. Bytes are compared, so "B.mp3" comes before "a.mp3".
  std::sort(files.begin(), files.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.relativePath < b.relativePath; });
  return files;
}

// "F00/Song.live.mp3" gives "Song.live". Without a slash rfind returns npos, and adding 1 wraps to
// 0, which keeps the whole name.
std::string FileNameWithoutExtension(const std::string& relativePath) {
  std::string name = relativePath.substr(relativePath.rfind('/') + 1);
  size_t dot = name.rfind('.');
  return dot == 0 || dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// The last dot decides, in either case: "Song.MP3" is accepted through ".mp3", while a bare ".mp3"
// is refused because nothing precedes its dot.
bool IsAudioFileName(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kExtensions = {".mp3", ".m4a",  ".m4b",  ".m4p", ".mp4",
                                                                   ".aac", ".flac", ".ogg",  ".oga", ".opus",
                                                                   ".wav", ".aif",  ".aiff", ".wma"};
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(name.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

MusicLibrary& MusicLibrary::sharedMusicLibrary() {
  static FolderMusicLibrary library;
  return library;
}

MLQuery FolderMusicLibrary::MakeQuery() {
  std::lock_guard lock(mutex_);
  ScanCounts counts;
  std::vector<MLTrack> tracks;
  std::optional<std::string> hostFolder = fs::HostPath(fs::kMusicLibraryFolder);
  if (!hostFolder) {
    Log(Level::Error, "Music library: no device root");
    // The zero counts replace those of the query before, so LastScan does not report an older
    // scan.
    lastScan_ = counts;
    return MLQuery(std::move(tracks));
  }

  std::vector<FoundFile> files = FindAudioFiles(*hostFolder);
  MediaLibraryCache cache;
  std::unordered_map<std::string, MediaLibraryCache::Row> cached = cache.LoadAll();
  std::vector<std::pair<std::string, MediaLibraryCache::Row>> changed;

  tracks.reserve(files.size());
  for (const FoundFile& file : files) {
    std::string path = std::string(kTrackPathPrefix) + "/" + file.relativePath;
    auto hit = cached.find(path);
    TrackTags tags;
    // Both must match: a file rewritten at the same size but with a newer time is read again.
    if (hit != cached.end() && hit->second.size == file.size && hit->second.modifiedNs == file.modifiedNs) {
      tags = std::move(hit->second.tags);
    } else {
      tags = ReadTrackTags(*hostFolder + "/" + file.relativePath);
      ++counts.tagsRead;
      // Path and tags are copied here because the track built below moves them away.
      changed.push_back({path, {file.size, file.modifiedNs, tags}});
    }
    // A changed file's row is erased as well; left in, it would be listed as removed in the same
    // update that stores its new tags.
    if (hit != cached.end()) cached.erase(hit);
    MLTrack track;
    // The file name goes into the track alone. The cached row keeps the title absent, so the
    // fallback is worked out anew on each query.
    track.title = tags.title ? std::move(tags.title) : FileNameWithoutExtension(file.relativePath);
    track.artist = std::move(tags.artist);
    track.album = std::move(tags.album);
    track.durationInMS = tags.durationInMS;
    track.path = std::move(path);
    tracks.push_back(std::move(track));
  }

  // What is left in `cached` belongs to files that are gone.
  std::vector<std::string> removed;
  removed.reserve(cached.size());
  for (auto& [path, row] : cached) removed.push_back(path);
  cache.Update(changed, removed);

  // With 12 cached rows and 10 files, of which 7 match, 2 have changed and 1 is new, this gives 10
  // tracks, 3 read and 3 gone (12 rows less the 9 found).
  counts.tracks = tracks.size();
  counts.dropped = removed.size();
  lastScan_ = counts;
  Log(Level::Info, "Music library: %zu tracks, %zu read from their tags, %zu gone", counts.tracks, counts.tagsRead,
      counts.dropped);
  return MLQuery(std::move(tracks));
}

FolderMusicLibrary::ScanCounts FolderMusicLibrary::LastScan() const {
  std::lock_guard lock(mutex_);
  return lastScan_;
}

}  // namespace platform
