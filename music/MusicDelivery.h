// The delivery of a track over one catalogue: the file a request path names when it is a
// catalogue track or lies below the library or downloads folder (otherwise a 404). An MP3
// goes as it is, a range of its file; a track of another format is turned into MP3 as it is
// sent. The reply says the exact duration, and a Seek (milliseconds) starts it at that
// moment (an MP3 at the frame that holds it, without the ID3 tag).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "music/BufferedFile.h"
#include "music/Mp3Walks.h"
#include "music/MusicCatalogue.h"
#include "music/MusicPaths.h"
#include "os/fs/fs.h"
#include "tivo/ContainerQuery.h"
#include "tivo/Reply.h"

class MusicDelivery {
 public:
  // All four outlive the delivery; `mp3Bitrate` is what other formats are sent at
  // (kbit/s); `walks` keeps the walks of the songs without a table sent from the catalogue.
  MusicDelivery(const MusicCatalogue& catalogue, const MusicPaths& paths, int mp3Bitrate,
                const os::fs::FileSystem& files, Mp3Walks& walks)
      : catalogue_(catalogue), paths_(paths), mp3Bitrate_(mp3Bitrate), files_(files), walks_(walks) {}

  Reply Send(const std::string& path, const FileQuery& query) const;

 private:
  // True when delivery may serve the real path `path`: a file in the music folders or the
  // path of a catalogue track.
  bool IsDeliverable(const std::string& path) const;
  // An MP3 file from `file`, as it is or from the frame that holds `seekMs`.
  Reply Mp3Reply(const std::string& real, BufferedFile file, std::optional<int64_t> seekMs) const;
  // Any other audio file, transcoded to MP3 from `seekMs` on as it is sent.
  Reply TranscodedReply(const std::string& real, std::optional<int64_t> seekMs) const;

  const MusicCatalogue& catalogue_;
  const MusicPaths& paths_;
  int mp3Bitrate_;
  const os::fs::FileSystem& files_;
  Mp3Walks& walks_;
};
