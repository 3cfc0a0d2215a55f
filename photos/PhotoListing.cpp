// QueryContainer for the photo tree: the list a container names, filtered, shuffled
// and paged, written as a TiVoContainer document.
#include <algorithm>
#include <cstdint>

#include "tivo/PathText.h"
#include "photos/Photos.h"
#include "tivo/TextCodecs.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"

using platform::Level;
using platform::Log;

namespace {

constexpr std::string_view kQueryContainerPrefix = "/TiVoConnect?Command=QueryContainer&Container=";

// A folder name in a QueryContainer URL: urlEncode, and "&" and "?" escaped too, so the
// name stays inside the Container parameter of the request the TiVo makes from it.
std::string FolderUrlName(std::string_view name) {
  return ReplaceEvery(ReplaceEvery(urlEncode(name), "&amp;", "%26"), "?", "%3F");
}

// An image's path as a URL: percent-escaped, "?" too (it would end the path), and
// XML-escaped for the document.
std::string ImageUrl(std::string_view path) { return xmlEncode(ReplaceEvery(percentEscape(path), "?", "%3F")); }

void WriteItem(HttpDelegate& out, const std::string& container, const FileEntry& entry) {
  out.WriteString("    <Item>\r\n");
  out.WriteString("        <Details>\r\n");
  out.WriteString("           <Title>" + xmlEncode(entry.name) + "</Title>\r\n");
  if (entry.type == FileEntry::kFolder) {
    out.WriteString("           <ContentType>x-container/folder</ContentType>\r\n");
    out.WriteString("           <SourceFormat>x-container/folder</SourceFormat>\r\n");
  } else {
    out.WriteString("           <ContentType>image/jpeg</ContentType>\r\n");
    out.WriteString("           <CaptureDate></CaptureDate>\r\n");
    out.WriteString("           <CreationDate></CreationDate>\r\n");
    out.WriteString("           <LastChangeDate></LastChangeDate>\r\n");
  }
  out.WriteString("       </Details>\r\n");
  out.WriteString("       <Links>\r\n");
  out.WriteString("           <Content>\r\n");
  if (entry.type == FileEntry::kFolder) {
    out.WriteString("               <Url>/TiVoConnect?Command=QueryContainer&amp;Container=" + xmlEncode(container) +
                    "/" + FolderUrlName(entry.name) + "</Url>\r\n");
    out.WriteString("               <ContentType>x-container/folder</ContentType>\r\n");
  } else {
    out.WriteString("               <ContentType>image/jpeg</ContentType>\r\n");
    out.WriteString("               <AcceptsParams>Yes</AcceptsParams>\r\n");
    out.WriteString("               <Url>" + ImageUrl(entry.path.value_or("")) + "</Url>\r\n");
  }
  out.WriteString("           </Content>\r\n");
  out.WriteString("       </Links>\r\n");
  out.WriteString("    </Item>\r\n");
}

}  // namespace

void Photos::QueryContainer(const std::string& container, int itemCount, const std::optional<std::string>& anchorItem,
                            int anchorOffset, bool recursive, const std::optional<std::string>& sortOrder,
                            int randomSeed, const std::optional<std::string>& randomStart,
                            const std::optional<std::string>& filter, HttpDelegate& httpDelegate) {
  Log(Level::Debug, "Photo QueryContainer executing, itemCount=%d.", itemCount);
  std::optional<std::string> decoded = unescapePath(container);
  if (!decoded || decoded->find(ROOT_CONTAINER) == std::string::npos) {
    Log(Level::Error, "QueryContainer, invalid path!");
    return;
  }
  const std::string path = TranslateSymbolicPath(container).value_or("");
  Log(Level::Debug, "QueryContainer, path = %s", path.c_str());

  std::optional<std::string> anchor;
  if (anchorItem) {
    if (anchorItem->find(ABSOLUTE_ROOT_CONTAINER) != std::string::npos) {
      anchor = TranslateSymbolicPath(anchorItem);
      Log(Level::Debug, "QueryContainer, anchorItem (file) = %s", anchor.value_or("").c_str());
    } else {
      std::optional<std::string> url = unescapePath(*anchorItem);
      if (url) anchor = TranslateSymbolicPath(ReplaceEvery(*url, kQueryContainerPrefix, ""));
      Log(Level::Debug, "QueryContainer, anchorItem (dir) = %s", anchor.value_or("").c_str());
    }
  }

  const FileEntryList* found;
  if (IsCameraPath(path)) {
    found = ListFileSystemEntries(path, recursive);
  } else if (path == ROOT_CONTAINER) {
    found = recursive ? &allFileEntries : &fileEntries;
  } else {
    found = ListPhotoAlbum(path);
  }
  FileEntryList list = found ? *found : FileEntryList();
  if (filter == "image%2F*") {
    std::erase_if(list, [](const std::shared_ptr<FileEntry>& entry) { return entry->type == FileEntry::kFolder; });
  }
  if (sortOrder == "Random") list = Shuffle(list, randomSeed, randomStart);

  httpDelegate.WriteString("HTTP/1.0 200 OK\r\n");
  httpDelegate.WriteString("Server: Tervane/1.0\r\n");
  httpDelegate.WriteString("Date: " + platform::LocalDateTimeText(platform::Now()) + "\r\n");
  httpDelegate.WriteString("Content-Type: text/xml\r\n");
  httpDelegate.WriteString("Connection: close\r\n");
  httpDelegate.WriteString("\r\n");

  // Positions are 64-bit: an anchor offset or a count from a request may be any int.
  const int64_t n = static_cast<int64_t>(list.size());
  int64_t after = 0;
  bool matched = false;
  if (anchor) {
    after = n;
    for (int64_t k = 0; k < n; ++k) {
      const FileEntry& entry = *list[static_cast<size_t>(k)];
      std::string joined = path + "/" + entry.name;
      if ((entry.path && *entry.path == *anchor) || container + "/" + entry.name == *anchor || joined == *anchor ||
          (joined.starts_with(ROOT_CONTAINER) && "/" + joined == *anchor)) {
        after = k + 1;
        matched = true;
        break;
      }
    }
  }
  if (anchorItem && !matched) Log(Level::Error, "Unable to find anchor!  %s", anchor.value_or("").c_str());

  int64_t count = itemCount;
  int64_t start;
  if (count < 0) {
    start = std::max<int64_t>(after + count, 0);
    count = -count;
  } else {
    start = std::max<int64_t>(matched ? after + anchorOffset : after, 0);
  }
  if (count == 0) count = n;
  const int64_t shown = start >= n ? 0 : std::min(count, n - start);

  httpDelegate.WriteString("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n");
  httpDelegate.WriteString("<TiVoContainer>\r\n");
  httpDelegate.WriteString("    <ItemStart>" + std::to_string(start) + "</ItemStart>\r\n");
  httpDelegate.WriteString("    <ItemCount>" + std::to_string(shown) + "</ItemCount>\r\n");
  httpDelegate.WriteString("    <Details>\r\n");
  httpDelegate.WriteString("        <Title>" + urlDecode(container) + "</Title>\r\n");
  httpDelegate.WriteString("        <ContentType>x-container/folder</ContentType>\r\n");
  httpDelegate.WriteString("        <SourceFormat>x-container/folder</SourceFormat>\r\n");
  httpDelegate.WriteString("        <TotalItems>" + std::to_string(n) + "</TotalItems>\r\n");
  httpDelegate.WriteString("    </Details>\r\n");
  for (int64_t k = start; k < start + shown; ++k) WriteItem(httpDelegate, container, *list[static_cast<size_t>(k)]);
  httpDelegate.WriteString("</TiVoContainer>\r\n");
  Log(Level::Debug, "Photo QueryContainer finished.");
}
