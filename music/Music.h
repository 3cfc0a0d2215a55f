// The music provider: a thin facade over one music catalogue (MusicCatalogue), the share's
// paths (MusicPaths), its listings (MusicListing) and the delivery of its tracks
// (MusicDelivery).
//
// One Music serves one state of the catalogue. The setters and one load (LoadMusicEntries,
// or ReloadMusicEntries when the folders changed) come before the object is shared; from
// then on it is only read, by any number of connection threads at once, without locks. A
// change of the folders makes a new Music.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "library/music/musiclibrary.h"
#include "music/EntryView.h"
#include "music/Mp3Walks.h"
#include "music/MusicCatalogue.h"
#include "music/MusicPaths.h"
#include "music/ShuffleCache.h"
#include "tivo/ContentProvider.h"

class Music : public ContentProvider {
 public:
  Music();
  Music(const Music&) = delete;
  Music& operator=(const Music&) = delete;

  // The paths of the music container named R.
  void setRootContainer(const std::string& container) { paths_ = MusicPaths(container); }
  // The library to load tracks from; the shared music library when never set.
  // Not owned; it must outlive the loads.
  void setMusicLibrary(library::MusicLibrary* library) { musicLibrary_ = library; }
  // The bit rate (kbit/s) of the MP3 that tracks of other formats are sent as; 320 when
  // never set.
  void setMp3Bitrate(int kbps) { mp3Bitrate_ = kbps; }
  // The file system the files are read from; the process's when never set. Not owned.
  void setFileSystem(const os::fs::FileSystem* files) { files_ = files; }

  // Loads the catalogue (MusicCatalogueBuilder::Load), with the library tracks taken from
  // the library's cache before (LoadCachedTracks) when there are some.
  void LoadMusicEntries();
  // Takes the library tracks an earlier run left, which reads no folder; false, with
  // nothing taken, when the library has none.
  bool LoadCachedTracks();
  // Loads the catalogue after the folders in `changed` changed, from the catalogue of
  // `previous`, of the same settings (MusicCatalogueBuilder::Reload). True when the
  // library's tracks changed.
  bool ReloadMusicEntries(const Music& previous, const os::watch::FolderChanges& changed);
  // True when the library tracks are the ones an earlier run left, not yet checked
  // against the files (see MusicLibrary::NeedsCheck).
  bool LibraryNeedsCheck() const { return Library().NeedsCheck(); }

  const MusicCatalogue& catalogue() const { return *catalogue_; }
  const MusicPaths& paths() const { return paths_; }
  // The catalogue's lists.
  const MusicEntryList& GetTrackEntries() const { return catalogue_->library().tracks.entries; }
  const MusicEntryList& GetAlbumEntries() const { return catalogue_->library().albums.entries; }
  const MusicEntryList& GetArtistEntries() const { return catalogue_->library().artists.entries; }
  const MusicEntryList& GetDownloadEntries() const { return catalogue_->downloads().top.entries; }
  const MusicEntryList& GetAllDownloadEntries() const { return catalogue_->downloads().all.entries; }
  const MusicEntryList& GetPlaylistsEntries() const { return catalogue_->playlists(); }

  // MusicPaths::TranslateSymbolicPath.
  std::optional<std::string> TranslateSymbolicPath(const std::optional<std::string>& path) const {
    return paths_.TranslateSymbolicPath(path);
  }
  // MusicListing::ListContainer over the catalogue.
  void ListContainer(const std::string& path, bool recursive, EntryView& view) const;

  // ContentProvider: MusicPaths::Claims, MusicDelivery::Send, and the listing of the
  // query's container (silence, and an error line, when the container does not decode or
  // lies outside R).
  bool Claims(const std::string& path) const override { return paths_.Claims(path); }
  Reply SendFile(const std::string& path, const FileQuery& query) const override;
  Reply QueryContainer(const ContainerQuery& query) const override;

 private:
  // The library set, or the shared music library.
  library::MusicLibrary& Library() const;

  MusicPaths paths_;
  library::MusicLibrary* musicLibrary_ = nullptr;
  int mp3Bitrate_ = 320;
  const os::fs::FileSystem* files_ = &os::fs::Process();
  std::shared_ptr<const LibraryTracks> cachedTracks_;  // by LoadCachedTracks, for the next load
  std::shared_ptr<const MusicCatalogue> catalogue_;    // empty until loaded
  // The walks of the songs without a table that were sent, kept for their Seeks.
  std::shared_ptr<Mp3Walks> walks_ = std::make_shared<Mp3Walks>();
  // The shuffles drawn lately, kept for the pages that follow.
  std::shared_ptr<ShuffleCache> shuffles_ = std::make_shared<ShuffleCache>();
};
