/*
 * Answers a container query from the catalogue: the container and the anchor are turned into real
 * paths, the container's path picks one list, and a copy of that list is filtered, then shuffled
 * or sorted, then cut to a page and written item by item. The steps keep this order because the
 * anchor's index and the page both count places in the final list. Writing starts only once that
 * list is settled.
 */
#include "photos/PhotoListing.h"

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

void WriteItem(ListingWriter& out, const std::string& container, const FileEntry& entry) {
  const bool folder = entry.type == FileEntry::kFolder;
  out.Line(4, "<Item>");
  out.Line(8, "<Details>");
  out.Element(11, "Title", xmlTitle(entry.title));
  if (folder) {
    out.Element(11, "ContentType", "x-container/folder");
    out.Element(11, "SourceFormat", "x-container/folder");
  } else {
    out.Element(11, "ContentType", media::kPictureContentType);
    out.Element(11, "CaptureDate", "");
    out.Element(11, "CreationDate", "");
    out.Element(11, "LastChangeDate", "");
  }
  out.Line(7, "</Details>");
  out.Line(7, "<Links>");
  out.Line(11, "<Content>");
  if (folder) {
    // The container is still encoded as the request sent it, so it is only made fit for XML; the
    // entry's name comes from the catalogue and needs its own encoding.
    out.Element(15, "Url",
                std::string(kQueryContainerLink) + xmlEncode(container) + "/" + queryValueEncode(entry.name));
    out.Element(15, "ContentType", "x-container/folder");
  } else {
    out.Element(15, "ContentType", media::kPictureContentType);
    out.Element(15, "AcceptsParams", "Yes");
    out.Element(15, "Url", fileUrlEncode(entry.path.value_or("")));
  }
  out.Line(11, "</Content>");
  out.Line(7, "</Links>");
  out.Line(4, "</Item>");
}

}  // namespace

bool PhotoListing::Write(const ContainerQuery& query, ReplySink& sink) const {
  const std::string& container = query.container.value_or("");
  const std::string path = paths_.TranslateSymbolicPath(container).value_or("");
  Log(Level::Debug, "QueryContainer, path = %s", path.c_str());

  std::optional<std::string> anchor;
  if (query.anchorItem) {
    if (query.anchorItem->find(paths_.absoluteRoot) != std::string::npos) {
      anchor = paths_.TranslateSymbolicPath(query.anchorItem);
      Log(Level::Debug, "QueryContainer, anchorItem (file) = %s", anchor.value_or("").c_str());
    } else {
      // This form is decoded before kQueryContainerUrl is cut out of it and once more in
      // TranslateSymbolicPath, so %2520 ends as a space. Text that does not decode leaves the
      // anchor empty.
      std::optional<std::string> url = unescapePath(*query.anchorItem);
      if (url) anchor = paths_.TranslateSymbolicPath(ReplaceEvery(*url, kQueryContainerUrl, ""));
      Log(Level::Debug, "QueryContainer, anchorItem (dir) = %s", anchor.value_or("").c_str());
    }
  }

  const FileEntryList* found;
  if (PhotoPaths::IsCameraPath(path)) {
    found = catalogue_.ListCameraFolder(path, query.recursive);
  } else if (path == paths_.root) {
    found = query.recursive ? &catalogue_.all : &catalogue_.albums;
  } else {
    found = catalogue_.ListAlbum(path, paths_);
  }
  // Only the pointers are copied: the catalogue's own list is shared with other requests and must
  // keep its order and its folders. A container with no list gives an empty one, and still a
  // complete document.
  FileEntryList list = found ? *found : FileEntryList();
  if (query.filtersOutFolders("image")) {
    std::erase_if(list, [](const std::shared_ptr<FileEntry>& entry) { return entry->type == FileEntry::kFolder; });
  }
  if (query.shuffled()) {
    list = Shuffle(list, query.randomSeed, query.randomStart);
  } else if (!query.recursive || query.filtersOutFolders("image")) {
    // A recursive listing with its folders is a walk of the tree, in the tree's order.
    auto isFolder = [&](size_t i) { return list[i]->type == FileEntry::kFolder; };
    const bool folders =
        std::any_of(list.begin(), list.end(), [](const auto& e) { return e->type == FileEntry::kFolder; });
    const bool images =
        std::any_of(list.begin(), list.end(), [](const auto& e) { return e->type == FileEntry::kImage; });
    if (std::optional<std::vector<uint32_t>> order = ListingOrder(
            query.sortKeys(),
            {.count = list.size(), .mixed = folders && images, .isFolder = isFolder, .capturedAt = [&](size_t i) {
               return list[i]->capturedNs;
             }})) {
      // Each value in the order is an index into the old list: 2, 0, 1 puts list[2] first. When no
      // order is returned, the list stays as the catalogue has it.
      FileEntryList ordered;
      ordered.reserve(list.size());
      for (uint32_t place : *order) ordered.push_back(list[place]);
      list = std::move(ordered);
    }
  }

  ListingWriter out(sink);
  out.ReplyHead(os::LocalDateTimeText(os::Now()));

  std::optional<int64_t> anchorIndex;
  if (anchor) {
    auto isAnchor = [&](const std::shared_ptr<FileEntry>& entry) {
      std::string joined = path + "/" + entry->name;
      // The anchor may name an entry by its own path, by the container as received, or by the real
      // path with or without a leading slash: in R/Trips, an entry named 7 matches both R/Trips/7
      // and /R/Trips/7.
      return (entry->path && *entry->path == *anchor) || container + "/" + entry->name == *anchor ||
             joined == *anchor || (joined.starts_with(paths_.root) && "/" + joined == *anchor);
    };
    auto at = std::find_if(list.begin(), list.end(), isAnchor);
    if (at != list.end()) anchorIndex = at - list.begin();
  }
  const Page page = PageOf(query, static_cast<int64_t>(list.size()), anchor.has_value(), anchorIndex);
  if (query.anchorItem && !page.anchorFound)
    Log(Level::Error, "Unable to find anchor!  %s", anchor.value_or("").c_str());

  out.ContainerStart(page, urlDecode(container), 8);
  // Indexes are not checked here: page.start and page.count must stay within the list size passed
  // to PageOf.
  for (int64_t k = page.start; k < page.start + page.count; ++k)
    WriteItem(out, container, *list[static_cast<size_t>(k)]);
  out.ContainerEnd();
  Log(Level::Debug, "Photo QueryContainer finished.");
  return out.Flush();
}
