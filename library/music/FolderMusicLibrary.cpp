/*
 * Builds the track list from a walk of the music folder, the tracks it already knows and the
 * stored tag cache. A whole scan walks the folder while the cache's rows load on another thread;
 * an update lists only what changed. Both end in Apply, which reads tags only for files whose size
 * or time differs, drops known files that were not found, and stores the difference. The private
 * steps expect mutex_ to be held by the public query that calls them, while the progress counters
 * are atomics read without it.
 */
#include "library/music/FolderMusicLibrary.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "library/music/MediaLibraryCache.h"
#include "media/MediaTypes.h"
#include "os/fs/FolderWalk.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "os/threads/HelperThreads.h"

using os::Level;
using os::Log;

namespace library {
namespace {

// Song files, which the library walks look for.
bool IsSong(std::string_view name) { return media::IsSongName(name); }

// The path of `phonePath` relative to the library folder ("" for the folder itself);
// for a tree (`above`), a folder that holds the library folder counts as the folder.
// Nothing for a path elsewhere.
std::optional<std::string> RelativeToLibrary(const std::string& phonePath, bool above) {
  std::optional<std::string> path = os::fs::NormalizePhonePath(phonePath);
  if (!path) return std::nullopt;
  const std::string library(os::fs::kMusicLibraryFolder);
  if (*path == library) return std::string();
  // The slash keeps a sibling whose name merely begins like the library folder's from matching.
  if (path->starts_with(library + "/")) return path->substr(library.size() + 1);
  // For a changed tree at /var/mobile the library lies inside it, so the answer is "", the whole
  // library. "/" needs its own test, since adding a slash gives "//", which the library path does
  // not start with.
  if (above && (*path == "/" || library.starts_with(*path + "/"))) return std::string();
  return std::nullopt;
}

// Threads that walk a library's folders, and that read tags, at once.
constexpr size_t kWalkThreads = 4;
// This counts the calling thread, so ReadTags asks for at most three helpers.
constexpr size_t kReadThreads = 4;

// The audio files at or below `relative` in the library folder, by relative path.
void Walk(const os::fs::FileSystem& files, const std::string& relative, os::fs::FoundFiles& found,
          std::atomic<size_t>& count) {
  os::fs::WalkFiles(files, os::fs::kMusicLibraryFolder, relative, IsSong, found, count, kWalkThreads);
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

// CachedQuery sets the flag and a whole walk clears it. Taking the lock means this waits for a
// query under way.
bool FolderMusicLibrary::NeedsCheck() const {
  std::lock_guard lock(mutex_);
  return fromCache_;
}

void FolderMusicLibrary::Remember(std::vector<std::pair<base::SharedText, MediaLibraryCache::Row>>&& rows) {
  const std::string prefix = std::string(kTrackPathPrefix) + "/";
  std::vector<KnownTracks::File> files;
  files.reserve(rows.size());
  for (auto& [path, row] : rows) {
    // Apply and KnownQuery cut this prefix off known paths by its length alone, so a path without
    // it must not enter known_.
    if (path.view().starts_with(prefix))
      files.push_back({std::move(path), row.size, row.modifiedNs, std::move(row.tags)});
  }
  rows.clear();
  known_.Assign(std::move(files));
}

std::optional<MLQuery> FolderMusicLibrary::CachedQuery() {
  std::lock_guard lock(mutex_);
  // After a walk known_ is newer than the cache's rows, so they must not replace it. scanned_
  // stays false here, which makes the next UpdateQuery walk the whole folder.
  if (scanned_ || !files_.HostPath(os::fs::kMusicLibraryFolder)) return std::nullopt;
  MediaLibraryCache cache(files_);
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
  std::optional<std::string> hostFolder = files_.HostPath(os::fs::kMusicLibraryFolder);
  if (!hostFolder) {
    Log(Level::Error, "Music library: no device root");
    lastScan_ = ScanCounts();
    // This query is empty whatever known_ holds, so the next one must not be reported as the same
    // as the last.
    lastIsKnown_ = false;
    return MLQuery({});
  }
  scanning_ = true;
  done_ = 0;
  found_ = 0;
  // What the cache knows stands for what an earlier run read; unless known_ holds it
  // already, it is read while the folders are walked.
  MediaLibraryCache cache(files_);
  auto loadRows = [this, &cache] { return cache.LoadAll(names_); };
  // Declared after `cache`, so if the walk throws, the future's destructor waits for the load
  // before the cache is destroyed. The loading thread alone uses the cache and names_ until
  // rows.get() returns.
  std::future<std::vector<std::pair<base::SharedText, MediaLibraryCache::Row>>> rows;
  if (!fromCache_) {
    try {
      rows = std::async(std::launch::async, loadRows);
    } catch (const std::system_error&) {
      rows = std::async(std::launch::deferred, loadRows);  // read when the walk is done
    }
  }
  Found found;
  Walk(files_, "", found, found_);
  found.Sort();
  // Fresh rows replace known_, which may then differ from what the last query gave. After a
  // CachedQuery there is no future: known_ and lastIsKnown_ stand, so a walk that finds nothing
  // changed can still report the same tracks.
  if (rows.valid()) {
    Remember(rows.get());
    lastIsKnown_ = false;
  }
  fromCache_ = false;
  // Every known file is reconsidered, so one the walk did not find counts as gone.
  std::vector<base::SharedText> everything;
  everything.reserve(known_.size());
  for (const KnownTracks::File& file : known_.Files()) everything.push_back(file.path);
  scanned_ = true;
  return Apply(*hostFolder, cache, found, everything);
}

// Collects two lists for Apply: the files now present in the changed places, and the known files
// that lie there. A known file in the second list but not in the first has gone. Known files
// elsewhere appear in neither and stay as they are.
MLQuery FolderMusicLibrary::UpdateQuery(const os::watch::FolderChanges& changed) {
  std::lock_guard lock(mutex_);
  if (!scanned_) return WholeQuery();
  std::optional<std::string> hostFolder = files_.HostPath(os::fs::kMusicLibraryFolder);
  if (!hostFolder) return WholeQuery();
  scanning_ = true;
  done_ = 0;
  found_ = 0;
  Found found;
  std::vector<base::SharedText> reconsidered;
  // The known files at or below `relative`, each handed to `consider` with the rest of
  // its path below it.
  auto knownBelow = [&](const std::string& relative, auto&& consider) {
    // The closing slash keeps the folder "F1" from taking in files of "F10".
    const std::string prefix = std::string(kTrackPathPrefix) + "/" + (relative.empty() ? "" : relative + "/");
    for (const KnownTracks::File& file : known_.StartingWith(prefix))
      consider(file.path, file.path.view().substr(prefix.size()));
  };
  for (const std::string& tree : changed.trees) {
    std::optional<std::string> relative = RelativeToLibrary(tree, true);
    if (!relative) continue;
    knownBelow(*relative, [&](const base::SharedText& path, std::string_view) { reconsidered.push_back(path); });
    // When a walk would not reach the folder, nothing is added to `found`, so the known files
    // below it are dropped.
    if (os::fs::ReachedByAWalk(files_, os::fs::kMusicLibraryFolder, *relative)) Walk(files_, *relative, found, found_);
  }
  for (const std::string& folder : changed.folders) {
    std::optional<std::string> relative = RelativeToLibrary(folder, false);
    if (!relative) continue;
    // Known files there are looked at again below; none is found behind a link.
    std::set<std::string> subfolders;
    if (os::fs::ReachedByAWalk(files_, os::fs::kMusicLibraryFolder, *relative)) {
      os::fs::ListFolderFiles(files_, os::fs::kMusicLibraryFolder, *relative, IsSong, found, subfolders);
    }
    // Its own files, and the files of sub-folders it no longer has.
    knownBelow(*relative, [&](const base::SharedText& path, std::string_view rest) {
      // For the changed folder "A", the known file "A/x.mp3" leaves "x.mp3", with no slash, and is
      // reconsidered. "A/Live/y.mp3" leaves "Live/y.mp3" and is reconsidered only if "Live" is not
      // among the sub-folders listed. If the folder was not reached, that set is empty and
      // everything below is reconsidered.
      size_t slash = rest.find('/');
      if (slash == std::string_view::npos || !subfolders.contains(std::string(rest.substr(0, slash))))
        reconsidered.push_back(path);
    });
  }
  found.Sort();
  MediaLibraryCache cache(files_);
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
  std::vector<Found::File> unread;
  // One buffer serves all lookups: the prefix stays and only the relative part after it is
  // replaced.
  std::string path = prefix;
  for (size_t i = 0; i < found.size(); ++i) {
    const Found::File file = found[i];
    path.replace(prefix.size(), std::string::npos, file.path);
    const KnownTracks::File* hit = known_.Find(path);
    // Either difference means a new read. Unplayable files are known too, so they match here and
    // are not read again while unchanged.
    if (!hit || hit->size != file.size || hit->modifiedNs != file.modifiedNs) {
      unread.push_back(file);
    } else {
      // Unchanged files count as done at once and ReadTags counts the others, so done_ reaches
      // found_ at the end.
      ++done_;
    }
  }
  std::vector<media::tags::TrackTagTexts> tags = ReadTags(hostFolder, unread);
  // tags[i] belongs to unread[i]. Empty texts stay absent, which lets KnownQuery title the track
  // by its file name. Artists and albums go through the pool because many files share them; titles
  // do not.
  std::vector<KnownTracks::File> readFiles;
  readFiles.reserve(unread.size());
  for (size_t i = 0; i < unread.size(); ++i) {
    const Found::File& file = unread[i];
    media::tags::TrackTagTexts& texts = tags[i];
    media::tags::TrackTags read;
    if (!texts.title.empty()) read.title = base::SharedText(texts.title);
    if (!texts.artist.empty()) read.artist = names_.Intern(std::string_view(texts.artist));
    if (!texts.album.empty()) read.album = names_.Intern(std::string_view(texts.album));
    read.durationInMS = texts.durationInMS;
    base::SharedText phonePath(prefix + std::string(file.path));
    // Kept, so it is not read again while unchanged, but never listed.
    read.playable = texts.unplayable.empty();
    if (!read.playable) media::tags::LogUnplayable(phonePath.view(), texts.unplayable);
    // Frees the raw texts as soon as they are taken over, so the whole list is not held twice.
    texts = media::tags::TrackTagTexts();
    // The cache's row is filled first, since the next line moves the path and tags away.
    changed.push_back({phonePath, {file.size, file.modifiedNs, read}});
    readFiles.push_back({std::move(phonePath), file.size, file.modifiedNs, std::move(read)});
  }
  counts.tagsRead = unread.size();
  std::vector<std::string_view> gone;
  for (const base::SharedText& known : reconsidered) {
    if (!found.Contains(known.view().substr(prefix.size())) && known_.Find(known.view())) gone.push_back(known.view());
  }
  std::sort(gone.begin(), gone.end());
  // Overlapping trees and folders can name a file twice; it must count once in `dropped`.
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  // Own copies for the cache, as `gone` is moved into known_ on the next line.
  const std::vector<std::string> removed(gone.begin(), gone.end());
  known_.Update(std::move(readFiles), std::move(gone));
  // A failed store does not stop the query, since known_ is already up to date.
  cache.Update(changed, removed);
  changed.clear();
  // Comes after the update of known_, which until then still holds the names of replaced and
  // removed files.
  names_.DropUnused();

  counts.tracks = PlayableCount();
  counts.dropped = removed.size();
  lastScan_ = counts;
  scanning_ = false;
  Log(Level::Info, "Music library: %zu tracks, %zu read from their tags, %zu gone", counts.tracks, counts.tagsRead,
      counts.dropped);
  // A file with a new time but the same tags is in `unread`, so it too makes the result count as
  // changed.
  return KnownQuery(lastIsKnown_ && unread.empty() && removed.empty());
}

size_t FolderMusicLibrary::PlayableCount() const {
  const std::span<const KnownTracks::File> files = known_.Files();
  return static_cast<size_t>(
      std::count_if(files.begin(), files.end(), [](const KnownTracks::File& file) { return file.tags.playable; }));
}

// Leaves out unplayable files, so the query can be shorter than known_. Setting lastIsKnown_ lets
// the next Apply compare itself with this result.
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

std::vector<media::tags::TrackTagTexts> FolderMusicLibrary::ReadTags(const std::string& hostFolder,
                                                                     const std::vector<Found::File>& files) {
  // Reading tags waits on the disk as much as it computes: a few threads at once keep
  // both the disk and the cores busy.
  std::vector<media::tags::TrackTagTexts> tags(files.size());
  std::atomic<size_t> next{0};
  auto read = [&] {
    // The atomic counter hands each index to one thread alone, and a thread stops at the first
    // index past the end.
    for (size_t i = next++; i < files.size(); i = next++) {
      tags[i] = media::tags::ReadTrackTagTexts(hostFolder + "/" + std::string(files[i].path));
      ++done_;
    }
  };
  // One helper for each 16 files, up to three: 10 files get none, 40 get two, 48 or more get
  // three.
  std::vector<std::jthread> helpers =
      os::StartHelpers(std::min<size_t>(files.size() / 16, kReadThreads - 1), [&](size_t) { read(); });
  // This thread reads too, and says every 5 s how far the scan is.
  auto said = std::chrono::steady_clock::now();
  for (size_t i = next++; i < files.size(); i = next++) {
    tags[i] = media::tags::ReadTrackTagTexts(hostFolder + "/" + std::string(files[i].path));
    ++done_;
    if (auto now = std::chrono::steady_clock::now(); now - said >= std::chrono::seconds(5)) {
      said = now;
      Log(Level::Info, "Music library: reading tags, %zu of %zu files", done_.load(), found_.load());
    }
  }
  // The helpers write into `tags` and use this function's locals, so they must have ended before
  // the result is returned.
  helpers.clear();  // joins them
  return tags;
}

FolderMusicLibrary::ScanCounts FolderMusicLibrary::LastScan() const {
  std::lock_guard lock(mutex_);
  return lastScan_;
}

// Takes no lock, since a query holds mutex_ until it ends. The three values are read one after
// another and may come from slightly different moments.
ScanProgress FolderMusicLibrary::Progress() const { return {scanning_, done_, found_}; }

}  // namespace library
