// The music container listing: ordering and paging a container's entries, and writing
// the TiVoContainer reply.
#include "music/MusicListing.h"

#include <algorithm>
#include <cstdint>

#include "media/MediaTypes.h"
#include "os/clock/clock.h"
#include "os/log/log.h"
#include "tivo/ListingOrder.h"
#include "tivo/ListingWriter.h"
#include "tivo/PathText.h"
#include "tivo/TextCodecs.h"

using os::Level;
using os::Log;

namespace {

bool IsPresent(const base::SharedText& text) { return !text.empty(); }

// One Item element of the listing of the container `decodedContainer`.
void WriteItem(ListingWriter& out, const MusicFileEntry& entry, const std::string& decodedContainer) {
  const std::string_view name = entry.name.view();
  // The two parts are encoded separately so that the slash joining them stays a plain separator,
  // whatever slashes or spaces the name holds. It is a lambda because a track with a path of its
  // own never needs this URL.
  auto containerUrl = [&] { return queryValueEncode(decodedContainer) + "/" + queryValueEncode(name); };
  out.Line(4, "<Item>");
  out.Line(8, "<Details>");
  // Names are the files' and tags' own text, never percent-encoded: shown as they are.
  out.Element(12, "Title", xmlTitle(name));
  if (entry.type == MusicFileEntry::kFolder) {
    out.Element(10, "ContentType", "x-tivo-container/folder");
  } else if (entry.type == MusicFileEntry::kTrack) {
    out.Element(10, "ContentType", media::kSongContentType);
    // A track without a title tag shows its name here, so SongTitle is never left out; the artist,
    // album and year below are left out when empty.
    out.Element(10, "SongTitle", xmlTitle(IsPresent(entry.title) ? *entry.title : name));
    if (IsPresent(entry.artist)) out.Element(10, "ArtistName", xmlTitle(*entry.artist));
    if (IsPresent(entry.album)) out.Element(10, "AlbumTitle", xmlTitle(*entry.album));
    if (IsPresent(entry.year)) out.Element(10, "AlbumYear", xmlEncode(*entry.year));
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
    out.Element(15, "ContentType", media::kSongContentType);
    out.Element(15, "AcceptsParams", "Yes");
    // A track with a path is linked by that path, wherever it is listed; one without falls back to
    // its place below the listed container.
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

bool MusicListing::IsAnchor(const MusicFileEntry& entry, const std::string& anchor, const std::string& path) const {
  // An entry with a path is decided by the path alone and its name is never tried. The second test
  // allows one extra leading slash: "/a/b.mp3" matches the path "a/b.mp3", being one character
  // longer and equal from index 1 on.
  if (entry.path) {
    const std::string_view own = entry.path.view();
    return anchor == own ||
           (anchor.size() == own.size() + 1 && anchor[0] == '/' && anchor.compare(1, own.size(), own) == 0);
  }
  const std::string name = entry.name.str();
  // The two fixed folders have no path in their entries, so the real folder the anchor was
  // translated to is matched to them by name.
  if (anchor == MusicPaths::kDownloadsFolder && name == "Downloads") return true;
  if (anchor == MusicPaths::kPlaylistsFolder && name == "Playlists") return true;
  std::string joined = path + "/" + name;
  return joined == anchor || (joined.starts_with(paths_.root) && "/" + joined == anchor);
}

// Gives candidates only: IsAnchor still decides on each entry found by them. Every form IsAnchor
// accepts needs its key here, or a lookup by key would miss that entry.
std::vector<std::string> MusicListing::AnchorKeys(const std::string& anchor, const std::string& path) {
  // An entry with a path is named by it, with or without a leading "/"; one without by
  // its name below the listed path (with or without a leading "/"), or as the
  // downloads or playlists folder by that folder's path.
  std::vector<std::string> keys{anchor};
  if (anchor.starts_with('/')) keys.push_back(anchor.substr(1));
  if (anchor == MusicPaths::kDownloadsFolder) keys.emplace_back("Downloads");
  if (anchor == MusicPaths::kPlaylistsFolder) keys.emplace_back("Playlists");
  // With path "A", the anchor "A/B" gives the key "B" by dropping the path and one slash; the next
  // line drops one more character for "/A/B".
  if (anchor.starts_with(path + "/")) keys.push_back(anchor.substr(path.size() + 1));
  if (anchor.starts_with("/" + path + "/")) keys.push_back(anchor.substr(path.size() + 2));
  return keys;
}

bool MusicListing::Write(const ContainerQuery& query, const std::string& decoded, ReplySink& sink) const {
  const std::string& container = query.container.value_or("");
  const std::string path = paths_.TranslateSymbolicPath(container).value_or("");
  Log(Level::Debug, "Music QueryContainer, path = %s", path.c_str());

  std::optional<std::string> anchor;
  if (query.anchorItem) {
    Log(Level::Debug, "QueryContainer, anchor = %s", query.anchorItem->c_str());
    if (std::optional<std::string> decodedAnchor = unescapeMusicPath(*query.anchorItem)) {
      // An anchor without the absolute root is translated from its decoded text with the query
      // prefix removed; one that contains it is translated as it was received. Either translation
      // may give nothing, and the listing then goes on without an anchor.
      if (decodedAnchor->find(paths_.absoluteRoot) == std::string::npos) {
        anchor = paths_.TranslateSymbolicPath(ReplaceEvery(std::move(*decodedAnchor), kQueryContainerUrl, ""));
      } else {
        anchor = paths_.TranslateSymbolicPath(query.anchorItem);
      }
    }
    Log(Level::Debug, "QueryContainer, anchorItem = %s", anchor.value_or("").c_str());
  }

  EntryView view(query.filtersOutFolders("audio"));
  ListContainer(path, query.recursive, view);
  std::optional<ShuffleCache::Lease> shuffled;
  if (query.shuffled()) {
    std::vector<size_t> starts;
    // The positions of the track asked to come first go to the shuffle; without one, `starts`
    // stays empty.
    if (query.randomStart) starts = view.WithPath(*query.randomStart);
    shuffled = shuffles_.Lend(view.size(), static_cast<int32_t>(query.randomSeed), starts);
  }
  // A recursive listing with its folders is a walk of the tree, in the tree's order.
  std::optional<std::vector<uint32_t>> order;
  if (!shuffled && (!query.recursive || view.foldersOut())) {
    order =
        ListingOrder(query.sortKeys(), {.count = view.size(),
                                        .mixed = view.mixed(),
                                        .isFolder = [&](size_t i) { return view[i].type == MusicFileEntry::kFolder; },
                                        .capturedAt = {}});
  }
  // Turns a place in the listing as sent into a position in the view. With the order {2, 0, 1},
  // place 0 shows the view's entry 2; with neither a shuffle nor an order the two are the same.
  auto positionAt = [&](size_t place) -> size_t {
    return shuffled ? shuffled->shuffle->At(place) : order ? (*order)[place] : place;
  };
  auto entryAt = [&](size_t place) -> const MusicFileEntry& { return view[positionAt(place)]; };

  ListingWriter out(sink);
  out.ReplyHead(os::LocalDateTimeText(os::Now()));

  std::optional<int64_t> anchorIndex;
  if (anchor) {
    auto isAnchor = [&](const MusicFileEntry& entry) { return IsAnchor(entry, *anchor, path); };
    std::optional<size_t> found;
    // The anchor may match several entries, so the smallest place wins: matches drawn to places 40
    // and 12 give 12.
    if (shuffled) {
      // In a shuffled listing the anchor's place is where the draws put the first of it.
      for (size_t position : view.FindAll(AnchorKeys(*anchor, path), isAnchor)) {
        const size_t place = shuffled->shuffle->PlaceOf(position);
        if (!found || place < *found) found = place;
      }
    } else {
      found = view.Find(AnchorKeys(*anchor, path), isAnchor);
    }
    // Find gives a position in the view, but paging counts places, so the order is searched
    // backwards: in {2, 0, 1}, position 2 becomes place 0. The shuffled branch already gave a
    // place, and there `order` is unset.
    if (found && order) {
      const auto at = std::find(order->begin(), order->end(), static_cast<uint32_t>(*found));
      found = static_cast<size_t>(at - order->begin());
    }
    if (found) anchorIndex = static_cast<int64_t>(*found);
  }
  // Whether an anchor was given is passed apart from its index, so that an anchor that matched
  // nothing can be told from no anchor at all.
  const Page page = PageOf(query, static_cast<int64_t>(view.size()), anchor.has_value(), anchorIndex);
  if (query.anchorItem && !page.anchorFound)
    Log(Level::Error, "Unable to find anchor!  %s", anchor.value_or("").c_str());

  out.ContainerStart(page, urlDecode(container), 7);
  Log(Level::Debug, "Writing XML entries (%lld-%lld of %lld)...", static_cast<long long>(page.start),
      static_cast<long long>(page.start) + static_cast<long long>(page.asked), static_cast<long long>(page.total));
  // Only the page's own places are looked up and written. The log line above gives the range asked
  // for, while `count` bounds what is sent.
  for (int64_t index = page.start; index < page.start + page.count; ++index) {
    WriteItem(out, entryAt(static_cast<size_t>(index)), decoded);
  }
  out.ContainerEnd();
  Log(Level::Debug, "Music QueryContainer finished.");
  // No write above is tested on its own; the result of this last flush is what tells the caller of
  // a failure.
  return out.Flush();
}
