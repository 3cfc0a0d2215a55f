// The music container listing: resolving a container to its entries, ordering and
// paging them, and writing the TiVoContainer reply.
#include <algorithm>
#include <cstdint>

#include "music/Music.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "tivo/ListingWriter.h"
#include "tivo/PathText.h"
#include "tivo/TextCodecs.h"

using platform::Level;
using platform::Log;

namespace {

bool IsPresent(const std::optional<std::string>& text) { return text && !text->empty(); }

// One Item element of the listing of the container `decodedContainer`.
void WriteItem(ListingWriter& out, const MusicFileEntry& entry, const std::string& decodedContainer) {
  const std::string name = entry.name.value_or("");
  auto containerUrl = [&] { return queryValueEncode(decodedContainer) + "/" + queryValueEncode(name); };
  out.Line(4, "<Item>");
  out.Line(8, "<Details>");
  // Names are the files' and tags' own text, never percent-encoded: shown as they are.
  out.Element(12, "Title", xmlTitle(name));
  if (entry.type == MusicFileEntry::kFolder) {
    out.Element(10, "ContentType", "x-tivo-container/folder");
  } else if (entry.type == MusicFileEntry::kTrack) {
    out.Element(10, "ContentType", "audio/mpeg");
    out.Element(10, "SongTitle", xmlTitle(IsPresent(entry.title) ? *entry.title : name));
    if (IsPresent(entry.artist)) out.Element(10, "ArtistName", xmlTitle(*entry.artist));
    if (IsPresent(entry.album)) out.Element(10, "AlbumTitle", xmlTitle(*entry.album));
    if (IsPresent(entry.year)) out.Element(10, "AlbumYear", xmlEncode(*entry.year));
    if (IsPresent(entry.genre)) out.Element(10, "MusicGenre", xmlEncode(*entry.genre));
    if (entry.duration > 0) out.Element(10, "Duration", std::to_string(entry.duration));
  } else if (entry.type == MusicFileEntry::kPlaylist) {
    out.Element(10, "ContentType", "x-tivo-container/playlist");
  }
  out.Line(7, "</Details>");
  out.Line(7, "<Links>");
  out.Line(11, "<Content>");
  if (entry.type == MusicFileEntry::kFolder) {
    out.Element(15, "Url", std::string(kQueryContainerLink) + containerUrl());
    out.Element(15, "ContentType", "x-tivo-container/folder");
  } else if (entry.type == MusicFileEntry::kTrack) {
    out.Element(15, "ContentType", "audio/mpeg");
    out.Element(15, "AcceptsParams", "Yes");
    out.Element(15, "Url", entry.path ? fileUrlEncode(*entry.path) : std::string("/").append(containerUrl()));
  } else if (entry.type == MusicFileEntry::kPlaylist) {
    out.Element(15, "Url", std::string(kQueryContainerLink) + containerUrl());
    out.Element(15, "ContentType", "x-tivo-container/playlist");
  }
  out.Line(11, "</Content>");
  out.Line(7, "</Links>");
  out.Line(4, "</Item>");
}

}  // namespace

bool Music::IsAnchor(const MusicFileEntry& entry, const std::string& anchor, const std::string& path) const {
  if (entry.path) {
    const std::string& own = *entry.path;
    return anchor == own ||
           (anchor.size() == own.size() + 1 && anchor[0] == '/' && anchor.compare(1, own.size(), own) == 0);
  }
  const std::string name = entry.name.value_or("");
  if (anchor == DOWNLOADS_PATH && name == "Downloads") return true;
  if (anchor == PLAYLISTS_PATH && name == "Playlists") return true;
  std::string joined = path + "/" + name;
  return joined == anchor || (joined.starts_with(ROOT_CONTAINER) && "/" + joined == anchor);
}

void Music::QueryContainer(const ContainerQuery& query, HttpDelegate& httpDelegate) const {
  const std::string& container = query.container.value_or("");
  Log(Level::Debug, "Music QueryContainer: %s", container.c_str());
  std::optional<std::string> decoded = unescapeMusicPath(container);
  if (!decoded || decoded->find(ROOT_CONTAINER) == std::string::npos) {
    Log(Level::Error, "QueryContainer, invalid path!");
    return;
  }
  const std::string path = TranslateSymbolicPath(container).value_or("");
  Log(Level::Debug, "Music QueryContainer, path = %s", path.c_str());

  std::optional<std::string> anchor;
  if (query.anchorItem) {
    Log(Level::Debug, "QueryContainer, anchor = %s", query.anchorItem->c_str());
    if (std::optional<std::string> decodedAnchor = unescapeMusicPath(*query.anchorItem)) {
      if (decodedAnchor->find(ABSOLUTE_ROOT_CONTAINER) == std::string::npos) {
        anchor = TranslateSymbolicPath(ReplaceEvery(std::move(*decodedAnchor), kQueryContainerUrl, ""));
      } else {
        anchor = TranslateSymbolicPath(query.anchorItem);
      }
    }
    Log(Level::Debug, "QueryContainer, anchorItem = %s", anchor.value_or("").c_str());
  }

  static const MusicEntryList kNothing;
  MusicEntryList built;
  const MusicEntryList* entries = &built;
  if (path.starts_with(DOWNLOADS_PATH)) {
    entries = ListDownloads(path, query.recursive);
  } else if (path.starts_with(PLAYLISTS_PATH)) {
    entries = ListPlaylists(path, query.recursive);
  } else if (path == ROOT_CONTAINER) {
    ListMusic(path, query.recursive, built);
  } else {
    ListITunes(path, query.recursive, built);
  }
  if (!entries) entries = &kNothing;

  MusicEntryList filtered;
  if (query.filtersOutFolders("audio")) {
    std::copy_if(entries->begin(), entries->end(), std::back_inserter(filtered),
                 [](const auto& entry) { return entry->type != MusicFileEntry::kFolder; });
    entries = &filtered;
  }
  MusicEntryList shuffled;
  if (query.shuffled()) {
    shuffled = Shuffle(*entries, static_cast<int32_t>(query.randomSeed), query.randomStart);
    entries = &shuffled;
  }

  ListingWriter out(httpDelegate);
  out.ReplyHead(platform::LocalDateTimeText(platform::Now()));

  std::optional<int64_t> anchorIndex;
  if (anchor) {
    auto found = std::find_if(entries->begin(), entries->end(),
                              [&](const auto& entry) { return IsAnchor(*entry, *anchor, path); });
    if (found != entries->end()) anchorIndex = found - entries->begin();
  }
  const Page page = PageOf(query, static_cast<int64_t>(entries->size()), anchor.has_value(), anchorIndex);
  if (query.anchorItem && !page.anchorFound)
    Log(Level::Error, "Unable to find anchor!  %s", anchor.value_or("").c_str());

  out.ContainerStart(page, urlDecode(container), 7);
  Log(Level::Debug, "Writing XML entries (%lld-%lld of %lld)...", static_cast<long long>(page.start),
      static_cast<long long>(page.start) + static_cast<long long>(page.asked), static_cast<long long>(page.total));
  for (int64_t index = page.start; index < page.start + page.count; ++index) {
    WriteItem(out, *(*entries)[static_cast<size_t>(index)], *decoded);
  }
  out.ContainerEnd();
  out.Flush();
  Log(Level::Debug, "Music QueryContainer finished.");
}
