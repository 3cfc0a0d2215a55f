// The music container listing: resolving a container to its entries, ordering and
// paging them, and writing the TiVoContainer reply.
#include <algorithm>
#include <cstdint>

#include "music/Music.h"
#include "tivo/PathText.h"
#include "tivo/TextCodecs.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"

using platform::Level;
using platform::Log;

namespace {

constexpr std::string_view kQueryContainerUrl = "/TiVoConnect?Command=QueryContainer&Container=";

bool IsPresent(const std::optional<std::string>& text) { return text && !text->empty(); }

// One Item element of the listing of the container `decodedContainer`.
void AppendItem(std::string& out, const MusicFileEntry& entry, const std::string& decodedContainer) {
  const std::string name = entry.name.value_or("");
  auto containerUrl = [&] { return urlEncode(decodedContainer) + "/" + urlEncode(name); };
  out += "    <Item>\r\n";
  out += "        <Details>\r\n";
  out += "            <Title>" + urlDecode(name) + "</Title>\r\n";
  if (entry.type == MusicFileEntry::kFolder) {
    out += "          <ContentType>x-tivo-container/folder</ContentType>\r\n";
  } else if (entry.type == MusicFileEntry::kTrack) {
    out += "          <ContentType>audio/mpeg</ContentType>\r\n";
    out += "          <SongTitle>" + urlDecode(IsPresent(entry.title) ? *entry.title : name) + "</SongTitle>\r\n";
    if (IsPresent(entry.artist)) out += "          <ArtistName>" + urlDecode(*entry.artist) + "</ArtistName>\r\n";
    if (IsPresent(entry.album)) out += "          <AlbumTitle>" + urlDecode(*entry.album) + "</AlbumTitle>\r\n";
    if (IsPresent(entry.year)) out += "          <AlbumYear>" + xmlEncode(*entry.year) + "</AlbumYear>\r\n";
    if (IsPresent(entry.genre)) out += "          <MusicGenre>" + xmlEncode(*entry.genre) + "</MusicGenre>\r\n";
    if (entry.duration > 0) out += "          <Duration>" + std::to_string(entry.duration) + "</Duration>\r\n";
  } else if (entry.type == MusicFileEntry::kPlaylist) {
    out += "          <ContentType>x-tivo-container/playlist</ContentType>\r\n";
  }
  out += "       </Details>\r\n";
  out += "       <Links>\r\n";
  out += "           <Content>\r\n";
  if (entry.type == MusicFileEntry::kFolder) {
    out += "               <Url>/TiVoConnect?Command=QueryContainer&amp;Container=" + containerUrl() + "</Url>\r\n";
    out += "               <ContentType>x-tivo-container/folder</ContentType>\r\n";
  } else if (entry.type == MusicFileEntry::kTrack) {
    out += "               <ContentType>audio/mpeg</ContentType>\r\n";
    out += "               <AcceptsParams>Yes</AcceptsParams>\r\n";
    if (entry.path) {
      out += "               <Url>" + urlEncode(*entry.path) + "</Url>\r\n";
    } else {
      out += "               <Url>/" + containerUrl() + "</Url>\r\n";
    }
  } else if (entry.type == MusicFileEntry::kPlaylist) {
    out += "               <Url>/TiVoConnect?Command=QueryContainer&amp;Container=" + containerUrl() + "</Url>\r\n";
    out += "               <ContentType>x-tivo-container/playlist</ContentType>\r\n";
  }
  out += "           </Content>\r\n";
  out += "       </Links>\r\n";
  out += "    </Item>\r\n";
}

}  // namespace

bool Music::IsAnchor(const MusicFileEntry& entry, const std::string& anchor, const std::string& path) const {
  if (entry.path) {
    const std::string& own = *entry.path;
    return anchor == own || (anchor.size() == own.size() + 1 && anchor[0] == '/' && anchor.compare(1, own.size(), own) == 0);
  }
  const std::string name = entry.name.value_or("");
  if (anchor == DOWNLOADS_PATH && name == "Downloads") return true;
  if (anchor == PLAYLISTS_PATH && name == "Playlists") return true;
  std::string joined = path + "/" + name;
  return joined == anchor || (joined.starts_with(ROOT_CONTAINER) && "/" + joined == anchor);
}

void Music::QueryContainer(const std::string& container, int itemCount, const std::optional<std::string>& anchorItem,
                           int anchorOffset, bool recursive, const std::optional<std::string>& sortOrder,
                           int randomSeed, const std::optional<std::string>& randomStart,
                           const std::optional<std::string>& filter, HttpDelegate& httpDelegate) {
  Log(Level::Debug, "Music QueryContainer: %s", container.c_str());
  std::optional<std::string> decoded = unescapeMusicPath(container);
  if (!decoded || decoded->find(ROOT_CONTAINER) == std::string::npos) {
    Log(Level::Error, "QueryContainer, invalid path!");
    return;
  }
  const std::string path = TranslateSymbolicPath(container).value_or("");
  Log(Level::Debug, "Music QueryContainer, path = %s", path.c_str());

  std::optional<std::string> anchor;
  if (anchorItem) {
    Log(Level::Debug, "QueryContainer, anchor = %s", anchorItem->c_str());
    if (std::optional<std::string> decodedAnchor = unescapeMusicPath(*anchorItem)) {
      if (decodedAnchor->find(ABSOLUTE_ROOT_CONTAINER) == std::string::npos) {
        anchor = TranslateSymbolicPath(ReplaceEvery(std::move(*decodedAnchor), kQueryContainerUrl, ""));
      } else {
        anchor = TranslateSymbolicPath(anchorItem);
      }
    }
    Log(Level::Debug, "QueryContainer, anchorItem = %s", anchor.value_or("").c_str());
  }

  static const MusicEntryList kNothing;
  MusicEntryList built;
  const MusicEntryList* entries = &built;
  if (path.starts_with(DOWNLOADS_PATH)) {
    entries = ListDownloads(path, recursive);
  } else if (path.starts_with(PLAYLISTS_PATH)) {
    entries = ListPlaylists(path, recursive);
  } else if (path == ROOT_CONTAINER) {
    ListMusic(path, recursive, built);
  } else {
    ListITunes(path, recursive, built);
  }
  if (!entries) entries = &kNothing;

  MusicEntryList filtered;
  if (filter == "audio%2F*") {
    std::copy_if(entries->begin(), entries->end(), std::back_inserter(filtered),
                 [](const auto& entry) { return entry->type != MusicFileEntry::kFolder; });
    entries = &filtered;
  }
  MusicEntryList shuffled;
  if (sortOrder == "Random") {
    shuffled = Shuffle(*entries, static_cast<int32_t>(randomSeed), randomStart);
    entries = &shuffled;
  }

  std::string reply;
  reply += "HTTP/1.0 200 OK\r\n";
  reply += "Server: Tervane/1.0\r\n";
  reply += "Date: " + platform::LocalDateTimeText(platform::Now()) + "\r\n";
  reply += "Content-Type: text/xml\r\n";
  reply += "Connection: close\r\n";
  reply += "\r\n";

  const int64_t total = static_cast<int64_t>(entries->size());
  int64_t afterAnchor = 0;
  bool anchorFound = false;
  if (anchor) {
    auto found = std::find_if(entries->begin(), entries->end(),
                              [&](const auto& entry) { return IsAnchor(*entry, *anchor, path); });
    anchorFound = found != entries->end();
    afterAnchor = anchorFound ? (found - entries->begin()) + 1 : total;
  }
  if (anchorItem && !anchorFound) Log(Level::Error, "Unable to find anchor!  %s", anchor.value_or("").c_str());

  int64_t count = itemCount;
  int64_t start;
  if (count < 0) {
    start = std::max<int64_t>(afterAnchor + count, 0);
    count = -count;
  } else {
    start = std::max<int64_t>(anchorFound ? afterAnchor + anchorOffset : afterAnchor, 0);
  }
  if (count == 0) count = total;
  const int64_t shown = start >= total ? 0 : std::min(count, total - start);

  reply += "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";
  reply += "<TiVoContainer>\r\n";
  reply += "    <ItemStart>" + std::to_string(start) + "</ItemStart>\r\n";
  reply += "    <ItemCount>" + std::to_string(shown) + "</ItemCount>\r\n";
  reply += "    <Details>\r\n";
  reply += "       <Title>" + urlDecode(container) + "</Title>\r\n";
  reply += "        <ContentType>x-container/folder</ContentType>\r\n";
  reply += "        <SourceFormat>x-container/folder</SourceFormat>\r\n";
  reply += "        <TotalItems>" + std::to_string(total) + "</TotalItems>\r\n";
  reply += "    </Details>\r\n";
  Log(Level::Debug, "Writing XML entries (%lld-%lld of %lld)...", static_cast<long long>(start),
      static_cast<long long>(start + count), static_cast<long long>(total));
  for (int64_t index = start; index < start + shown; ++index) {
    AppendItem(reply, *(*entries)[static_cast<size_t>(index)], *decoded);
  }
  reply += "</TiVoContainer>\r\n";
  httpDelegate.WriteData(reply.data(), static_cast<int>(reply.size()));
  Log(Level::Debug, "Music QueryContainer finished.");
}
