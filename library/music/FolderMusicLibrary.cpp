#include "library/music/FolderMusicLibrary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "library/music/MediaLibraryCache.h"
#include "media/MediaTypes.h"
#include "os/fs/fs.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace library {
namespace {

namespace stdfs = std::filesystem;

// Size and time of an audio file the walk meets, or nothing for what is not a track:
// hidden entries, other files, links out of the music folder (unless allowed).
std::optional<std::pair<uint64_t, int64_t>> ExamineFile(const stdfs::directory_entry& entry,
                                                        const std::string& relative) {
  std::string name = entry.path().filename().string();
  if (name.starts_with(".") || !media::IsSongName(name)) return std::nullopt;
  std::error_code error;
  if (entry.is_symlink(error) &&
      !os::fs::StaysInsideSharedFolder(std::string(os::fs::kMusicLibraryFolder) + "/" + relative))
    return std::nullopt;
  stdfs::file_status status = entry.status(error);
  if (error || !stdfs::is_regular_file(status)) return std::nullopt;
  uint64_t size = entry.file_size(error);
  auto written = entry.last_write_time(error);
  if (error) return std::nullopt;
  auto modified =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(written).time_since_epoch());
  return std::make_pair(size, static_cast<int64_t>(modified.count()));
}

std::string Joined(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "/" + name;
}

// The path of `phonePath` relative to the library folder ("" for the folder itself);
// for a tree (`above`), a folder that holds the library folder counts as the folder.
// Nothing for a path elsewhere.
std::optional<std::string> RelativeToLibrary(const std::string& phonePath, bool above) {
  std::optional<std::string> path = os::fs::NormalizePhonePath(phonePath);
  if (!path) return std::nullopt;
  const std::string library(os::fs::kMusicLibraryFolder);
  if (*path == library) return std::string();
  if (path->starts_with(library + "/")) return path->substr(library.size() + 1);
  if (above && (*path == "/" || library.starts_with(*path + "/"))) return std::string();
  return std::nullopt;
}

// Threads that walk a library's folders, and that read tags, at once.
constexpr size_t kWalkThreads = 4;
constexpr size_t kReadThreads = 4;

// Size and time (ns) of the audio files a walk found, by relative path.
using Found = std::map<std::string, std::pair<uint64_t, int64_t>, std::less<>>;

// An open directory, closed when it goes.
struct CloseDirectory {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, CloseDirectory>;

Directory OpenDirectory(int parent, const char* name) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  Directory directory(fdopendir(fd));
  if (!directory) close(fd);
  return directory;
}

// Up to `count` threads, each running `work` with its number; fewer when the system
// will not start more (the calling thread works too, so the work gets done).
std::vector<std::jthread> StartHelpers(size_t count, const std::function<void(size_t)>& work) {
  std::vector<std::jthread> threads;
  for (size_t i = 0; i < count; ++i) {
    try {
      threads.emplace_back(work, i);
    } catch (const std::system_error&) {
      break;
    }
  }
  return threads;
}

// The audio files at or below the open folder `directory` (`relative` below the library
// folder), into `found` by relative path, with one stat per audio file, relative to its
// folder. Links to folders are not followed. With `folders`, the folders directly in it
// are put there rather than walked.
void WalkOpen(DIR* directory, const std::string& relative, Found& found, std::atomic<size_t>& count,
              std::vector<std::string>* folders = nullptr) {
  const int fd = dirfd(directory);
  // Each walk reads its own directory stream, which readdir allows on any thread.
  while (const dirent* item = readdir(directory)) {  // NOLINT(concurrency-mt-unsafe)
    const std::string_view name = item->d_name;
    if (name.starts_with(".")) continue;
    unsigned char type = item->d_type;
    struct stat status {};
    if (type == DT_UNKNOWN) {
      if (fstatat(fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
    }
    if (type != DT_DIR && !media::IsSongName(name)) continue;
    std::string path = Joined(relative, std::string(name));
    if (type == DT_DIR) {
      if (folders) {
        folders->push_back(std::move(path));
      } else if (Directory below = OpenDirectory(fd, item->d_name)) {
        WalkOpen(below.get(), path, found, count);
      }
      continue;
    }
    if (type == DT_LNK && !os::fs::StaysInsideSharedFolder(std::string(os::fs::kMusicLibraryFolder) + "/" + path))
      continue;
    if (fstatat(fd, item->d_name, &status, 0) != 0 || !S_ISREG(status.st_mode)) continue;
    const int64_t modifiedNs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    found.emplace(std::move(path), std::make_pair(static_cast<uint64_t>(status.st_size), modifiedNs));
    ++count;
  }
}

// Whether a whole walk of `hostFolder` would go into `relative`: none of its folders on
// the way is a symbolic link (a shared folder swapped for a link to another one while
// the library is watched is passed over, as a walk from the top passes it over).
bool ReachedByAWalk(const std::string& hostFolder, const std::string& relative) {
  std::string path = hostFolder;
  for (size_t start = 0; start < relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    path.append("/").append(relative, start, end - start);
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return false;
    start = end + 1;
  }
  return true;
}

// The audio files at or below `relative` in the host folder, by relative path. The
// folders directly below it are shared out among a few threads: the walk is mostly
// stats, and theirs overlap.
void Walk(const std::string& hostFolder, const std::string& relative, Found& found, std::atomic<size_t>& count) {
  const std::string top = relative.empty() ? hostFolder : hostFolder + "/" + relative;
  Directory directory = OpenDirectory(AT_FDCWD, top.c_str());
  if (!directory) {
    Log(Level::Error, "Music library: unable to read %s", top.c_str());
    return;
  }
  std::vector<std::string> folders;
  WalkOpen(directory.get(), relative, found, count, &folders);
  std::atomic<size_t> next{0};
  auto walkFolders = [&](Found& into) {
    for (size_t i = next++; i < folders.size(); i = next++) {
      if (Directory below = OpenDirectory(AT_FDCWD, (hostFolder + "/" + folders[i]).c_str()))
        WalkOpen(below.get(), folders[i], into, count);
    }
  };
  std::vector<Found> theirs(std::min<size_t>(folders.size() / 2, kWalkThreads - 1));
  std::vector<std::jthread> helpers = StartHelpers(theirs.size(), [&](size_t i) { walkFolders(theirs[i]); });
  walkFolders(found);
  helpers.clear();  // joins them
  for (Found& more : theirs) found.merge(more);
}

}  // namespace

MusicLibrary& MusicLibrary::Shared() {
  static FolderMusicLibrary library;
  return library;
}

MLQuery FolderMusicLibrary::MakeQuery() {
  std::lock_guard lock(mutex_);
  return WholeQuery();
}

bool FolderMusicLibrary::NeedsCheck() const {
  std::lock_guard lock(mutex_);
  return fromCache_;
}

void FolderMusicLibrary::Remember(std::vector<std::pair<base::SharedText, MediaLibraryCache::Row>>&& rows) {
  const std::string prefix = std::string(kTrackPathPrefix) + "/";
  std::vector<KnownTracks::File> files;
  files.reserve(rows.size());
  for (auto& [path, row] : rows) {
    if (path.view().starts_with(prefix))
      files.push_back({std::move(path), row.size, row.modifiedNs, std::move(row.tags)});
  }
  rows.clear();
  known_.Assign(std::move(files));
}

std::optional<MLQuery> FolderMusicLibrary::CachedQuery() {
  std::lock_guard lock(mutex_);
  if (scanned_ || !os::fs::HostPath(os::fs::kMusicLibraryFolder)) return std::nullopt;
  MediaLibraryCache cache;
  Remember(cache.LoadAll(names_));
  if (known_.empty()) return std::nullopt;
  fromCache_ = true;
  lastScan_ = ScanCounts();
  lastScan_.tracks = PlayableCount();
  Log(Level::Info, "Music library: %zu tracks as the last run left them, to be checked against the files",
      lastScan_.tracks);
  return KnownQuery(false);
}

MLQuery FolderMusicLibrary::WholeQuery() {
  std::optional<std::string> hostFolder = os::fs::HostPath(os::fs::kMusicLibraryFolder);
  if (!hostFolder) {
    Log(Level::Error, "Music library: no device root");
    lastScan_ = ScanCounts();
    lastIsKnown_ = false;
    return MLQuery({});
  }
  scanning_ = true;
  done_ = 0;
  found_ = 0;
  // What the cache knows stands for what an earlier run read; unless known_ holds it
  // already, it is read while the folders are walked.
  MediaLibraryCache cache;
  auto loadRows = [this, &cache] { return cache.LoadAll(names_); };
  std::future<std::vector<std::pair<base::SharedText, MediaLibraryCache::Row>>> rows;
  if (!fromCache_) {
    try {
      rows = std::async(std::launch::async, loadRows);
    } catch (const std::system_error&) {
      rows = std::async(std::launch::deferred, loadRows);  // read when the walk is done
    }
  }
  Found found;
  Walk(*hostFolder, "", found, found_);
  if (rows.valid()) {
    Remember(rows.get());
    lastIsKnown_ = false;
  }
  fromCache_ = false;
  std::vector<base::SharedText> everything;
  everything.reserve(known_.size());
  for (const KnownTracks::File& file : known_.Files()) everything.push_back(file.path);
  scanned_ = true;
  return Apply(*hostFolder, cache, found, everything);
}

MLQuery FolderMusicLibrary::UpdateQuery(const os::watch::FolderChanges& changed) {
  std::lock_guard lock(mutex_);
  if (!scanned_) return WholeQuery();
  std::optional<std::string> hostFolder = os::fs::HostPath(os::fs::kMusicLibraryFolder);
  if (!hostFolder) return WholeQuery();
  scanning_ = true;
  done_ = 0;
  found_ = 0;
  Found found;
  std::vector<base::SharedText> reconsidered;
  // The known files at or below `relative`, each handed to `consider` with the rest of
  // its path below it.
  auto knownBelow = [&](const std::string& relative, auto&& consider) {
    const std::string prefix = std::string(kTrackPathPrefix) + "/" + (relative.empty() ? "" : relative + "/");
    for (const KnownTracks::File& file : known_.StartingWith(prefix))
      consider(file.path, file.path.view().substr(prefix.size()));
  };
  for (const std::string& tree : changed.trees) {
    std::optional<std::string> relative = RelativeToLibrary(tree, true);
    if (!relative) continue;
    knownBelow(*relative, [&](const base::SharedText& path, std::string_view) { reconsidered.push_back(path); });
    if (ReachedByAWalk(*hostFolder, *relative)) Walk(*hostFolder, *relative, found, found_);
  }
  for (const std::string& folder : changed.folders) {
    std::optional<std::string> relative = RelativeToLibrary(folder, false);
    if (!relative) continue;
    // Known files there are looked at again below; none is found behind a link.
    const bool reached = ReachedByAWalk(*hostFolder, *relative);
    std::set<std::string> subfolders;
    std::error_code error;
    stdfs::directory_iterator listing =
        reached ? stdfs::directory_iterator(relative->empty() ? *hostFolder : *hostFolder + "/" + *relative, error)
                : stdfs::directory_iterator();
    for (auto end = stdfs::directory_iterator(); !error && listing != end; listing.increment(error)) {
      const stdfs::directory_entry& entry = *listing;
      std::string name = entry.path().filename().string();
      std::error_code kindError;
      if (entry.is_directory(kindError) && !entry.is_symlink(kindError)) {
        if (!name.starts_with(".")) subfolders.insert(name);
        continue;
      }
      std::string path = Joined(*relative, name);
      if (auto file = ExamineFile(entry, path)) found.emplace(std::move(path), *file);
    }
    // Its own files, and the files of sub-folders it no longer has.
    knownBelow(*relative, [&](const base::SharedText& path, std::string_view rest) {
      size_t slash = rest.find('/');
      if (slash == std::string_view::npos || !subfolders.contains(std::string(rest.substr(0, slash))))
        reconsidered.push_back(path);
    });
  }
  MediaLibraryCache cache;
  return Apply(*hostFolder, cache, found, reconsidered);
}

MLQuery FolderMusicLibrary::Apply(const std::string& hostFolder, MediaLibraryCache& cache, const Found& found,
                                  const std::vector<base::SharedText>& reconsidered) {
  ScanCounts counts;
  counts.examined = found.size();
  found_ = found.size();
  std::vector<std::pair<base::SharedText, MediaLibraryCache::Row>> changed;
  const std::string prefix = std::string(kTrackPathPrefix) + "/";
  // The files that are new or changed since their tags were read.
  std::vector<const Found::value_type*> unread;
  std::string path = prefix;
  for (const auto& file : found) {
    path.replace(prefix.size(), std::string::npos, file.first);
    const KnownTracks::File* hit = known_.Find(path);
    if (!hit || hit->size != file.second.first || hit->modifiedNs != file.second.second) {
      unread.push_back(&file);
    } else {
      ++done_;
    }
  }
  std::vector<media::tags::TrackTagTexts> tags = ReadTags(hostFolder, unread);
  std::vector<KnownTracks::File> readFiles;
  readFiles.reserve(unread.size());
  for (size_t i = 0; i < unread.size(); ++i) {
    const auto& [relative, file] = *unread[i];
    media::tags::TrackTagTexts& texts = tags[i];
    media::tags::TrackTags read;
    if (!texts.title.empty()) read.title = base::SharedText(texts.title);
    if (!texts.artist.empty()) read.artist = names_.Intern(std::string_view(texts.artist));
    if (!texts.album.empty()) read.album = names_.Intern(std::string_view(texts.album));
    read.durationInMS = texts.durationInMS;
    base::SharedText phonePath(prefix + relative);
    // Kept, so it is not read again while unchanged, but never listed.
    read.playable = texts.unplayable.empty();
    if (!read.playable) media::tags::LogUnplayable(phonePath.view(), texts.unplayable);
    texts = media::tags::TrackTagTexts();
    changed.push_back({phonePath, {file.first, file.second, read}});
    readFiles.push_back({std::move(phonePath), file.first, file.second, std::move(read)});
  }
  counts.tagsRead = unread.size();
  std::vector<std::string_view> gone;
  for (const base::SharedText& known : reconsidered) {
    if (!found.contains(known.view().substr(prefix.size())) && known_.Find(known.view())) gone.push_back(known.view());
  }
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  const std::vector<std::string> removed(gone.begin(), gone.end());
  known_.Update(std::move(readFiles), std::move(gone));
  cache.Update(changed, removed);
  changed.clear();
  names_.DropUnused();

  counts.tracks = PlayableCount();
  counts.dropped = removed.size();
  lastScan_ = counts;
  scanning_ = false;
  Log(Level::Info, "Music library: %zu tracks, %zu read from their tags, %zu gone", counts.tracks, counts.tagsRead,
      counts.dropped);
  return KnownQuery(lastIsKnown_ && unread.empty() && removed.empty());
}

size_t FolderMusicLibrary::PlayableCount() const {
  const std::span<const KnownTracks::File> files = known_.Files();
  return static_cast<size_t>(
      std::count_if(files.begin(), files.end(), [](const KnownTracks::File& file) { return file.tags.playable; }));
}

MLQuery FolderMusicLibrary::KnownQuery(bool sameAsLast) {
  const size_t prefixSize = kTrackPathPrefix.size() + 1;
  std::vector<MLTrack> tracks;
  tracks.reserve(known_.size());
  for (const KnownTracks::File& file : known_.Files()) {
    if (!file.tags.playable) continue;
    MLTrack track;
    track.title =
        file.tags.title ? file.tags.title : base::SharedText(media::TitleOfFile(file.path.view().substr(prefixSize)));
    track.artist = file.tags.artist;
    track.album = file.tags.album;
    track.durationInMS = file.tags.durationInMS;
    track.path = file.path;
    tracks.push_back(std::move(track));
  }
  lastIsKnown_ = true;
  return MLQuery(std::move(tracks), sameAsLast);
}

std::vector<media::tags::TrackTagTexts> FolderMusicLibrary::ReadTags(
    const std::string& hostFolder, const std::vector<const Found::value_type*>& files) {
  // Reading tags waits on the disk as much as it computes: a few threads at once keep
  // both the disk and the cores busy.
  std::vector<media::tags::TrackTagTexts> tags(files.size());
  std::atomic<size_t> next{0};
  auto read = [&] {
    for (size_t i = next++; i < files.size(); i = next++) {
      tags[i] = media::tags::ReadTrackTagTexts(hostFolder + "/" + files[i]->first);
      ++done_;
    }
  };
  std::vector<std::jthread> helpers =
      StartHelpers(std::min<size_t>(files.size() / 16, kReadThreads - 1), [&](size_t) { read(); });
  // This thread reads too, and says every 5 s how far the scan is.
  auto said = std::chrono::steady_clock::now();
  for (size_t i = next++; i < files.size(); i = next++) {
    tags[i] = media::tags::ReadTrackTagTexts(hostFolder + "/" + files[i]->first);
    ++done_;
    if (auto now = std::chrono::steady_clock::now(); now - said >= std::chrono::seconds(5)) {
      said = now;
      Log(Level::Info, "Music library: reading tags, %zu of %zu files", done_.load(), found_.load());
    }
  }
  helpers.clear();  // joins them
  return tags;
}

FolderMusicLibrary::ScanCounts FolderMusicLibrary::LastScan() const {
  std::lock_guard lock(mutex_);
  return lastScan_;
}

ScanProgress FolderMusicLibrary::Progress() const { return {scanning_, done_, found_}; }

}  // namespace library
