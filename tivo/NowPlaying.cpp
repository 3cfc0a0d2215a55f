/*
 * Builds a page of recordings from XML in one pass over the reader's events. Text gathers between
 * tags, and at each end tag the element's path decides whether it fills the current item or the
 * page's totals. An item joins the page when it closes, if it is no folder and has a content URL.
 * An unacceptable number or date refuses the whole document, not just its item.
 */
#include "tivo/NowPlaying.h"

#include <charconv>
#include <utility>

#include "tivo/XmlReader.h"

namespace {

// Longest text kept of a field: a description is a paragraph, a title a line.
constexpr size_t kMostFieldBytes = 4096;
// Capture dates after this (the year 2100) are no TiVo's.
constexpr int64_t kLatestCapture = 4102444800;

// The whole text must be the number: "", " 12" and "12kB" give nothing, as does a value beyond 64
// bits. A minus sign is accepted, so callers check the range themselves.
std::optional<int64_t> Decimal(std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "0x4D5E6F70" as seconds.
std::optional<int64_t> HexSeconds(std::string_view text) {
  if (!text.starts_with("0x") && !text.starts_with("0X")) return std::nullopt;
  // from_chars does not accept the prefix in base 16, so it is cut first; "0x4D5E6F70" then gives
  // 1298034544.
  text.remove_prefix(2);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Other spellings, such as "YES", count as no and do not refuse the document.
bool Yes(std::string_view text) { return text == "Yes" || text == "yes" || text == "1" || text == "true"; }

// The path below the container element, joined with '/': "Item/Details/Title".
std::string PathBelowRoot(const std::vector<std::string>& open) {
  std::string path;
  // Starts at 1 to leave out the root; the root alone gives an empty path.
  for (size_t i = 1; i < open.size(); ++i) path.append(i > 1 ? "/" : "").append(open[i]);
  return path;
}

// Puts one field of an item's, or false when its value cannot be a TiVo's.
bool TakeItemField(const std::string& path, const std::string& value, Recording& into, bool& isFolder) {
  // Text fields take this clipped copy; numbers, dates and flags are judged on the value as
  // gathered.
  const std::string kept = value.substr(0, kMostFieldBytes);
  if (path == "Item/Details/Title") {
    into.title = kept;
  } else if (path == "Item/Details/EpisodeTitle") {
    into.episodeTitle = kept;
  } else if (path == "Item/Details/Description") {
    into.description = kept;
  } else if (path == "Item/Details/SourceChannel") {
    into.channel = kept;
  } else if (path == "Item/Details/SourceStation") {
    into.station = kept;
  } else if (path == "Item/Details/SeriesId") {
    into.seriesId = kept;
  } else if (path == "Item/Details/ProgramId") {
    into.programId = kept;
  } else if (path == "Item/Details/ContentType") {
    // Only noted here: the links may come later, so whether to keep the item is decided at its end
    // tag.
    isFolder = value.starts_with("x-tivo-container/");
  } else if (path == "Item/Details/CaptureDate") {
    std::optional<int64_t> seconds = HexSeconds(value);
    // "0xFFFFFFFF" is 4294967295, past the limit, and is refused; "0x-1" parses as -1 and fails
    // the lower bound.
    if (!seconds || *seconds < 0 || *seconds > kLatestCapture) return false;
    into.captured = static_cast<std::time_t>(*seconds);
  } else if (path == "Item/Details/Duration") {
    std::optional<int64_t> ms = Decimal(value);
    // A missing Duration leaves 0, but an empty one is no number and is refused.
    if (!ms || *ms < 0) return false;
    into.durationMs = *ms;
  } else if (path == "Item/Details/SourceSize") {
    std::optional<int64_t> bytes = Decimal(value);
    if (!bytes || *bytes < 0) return false;
    into.sourceBytes = *bytes;
  } else if (path == "Item/Details/HighDefinition") {
    into.highDefinition = Yes(value);
  } else if (path == "Item/Details/CopyProtected") {
    into.copyProtected = Yes(value);
  } else if (path == "Item/Details/InProgress") {
    into.inProgress = Yes(value);
  } else if (path == "Item/Links/Content/Url") {
    into.contentUrl = kept;
  } else if (path == "Item/Links/TiVoVideoDetails/Url") {
    into.detailsUrl = kept;
  }
  // Unknown elements are ignored, so additional details do not make a page unreadable.
  return true;
}

}  // namespace

std::optional<NowPlayingPage> ParseNowPlaying(std::string_view document, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<NowPlayingPage> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  XmlReader reader(document);
  NowPlayingPage page;
  Recording item;
  bool inItem = false;
  bool isFolder = false;
  std::string text;  // of the element open now
  for (XmlReader::Event event = reader.Next();; event = reader.Next()) {
    switch (event) {
      case XmlReader::Event::kError:
        return fail("not a well-formed document: " + reader.error());
      case XmlReader::Event::kDone:
        // Checked at the end because the counts may stand anywhere in the document; those not
        // given stay 0.
        if (page.itemCount < 0 || page.totalItems < 0 || page.itemStart < 0) return fail("negative counts");
        return page;
      case XmlReader::Event::kStart:
        // At a start tag the path already includes the new element, so size 1 means the root and
        // size 2 its children.
        if (reader.path().size() == 1 && reader.name() != "TiVoContainer") {
          return fail("a <" + reader.name() + "> document, not a TiVoContainer");
        }
        if (reader.path().size() == 2 && reader.name() == "Item") {
          item = Recording();
          inItem = true;
          isFolder = false;
        }
        // Drops the parent's text so far, such as the line break and indentation before a child,
        // which would otherwise precede the child's value.
        text.clear();
        break;
      case XmlReader::Event::kText:
        // The cap is tested before adding, so the last piece may carry the text past 8192 bytes,
        // but none follows it.
        if (text.size() < kMostFieldBytes * 2) text += reader.text();
        break;
      case XmlReader::Event::kEnd: {
        std::vector<std::string> open = reader.path();
        // At an end tag the closing element is no longer on the path, so its name is put back to
        // match full paths.
        open.push_back(reader.name());
        const std::string path = PathBelowRoot(open);
        if (path == "Item") {
          // The exchange moves the item into the page and leaves an empty one behind.
          if (!isFolder && !item.contentUrl.empty()) page.recordings.push_back(std::exchange(item, Recording()));
          inItem = false;
        } else if (inItem) {
          if (!TakeItemField(path, text, item, isFolder))
            return fail("an item's " + reader.name() + " of \"" + text.substr(0, 64) + "\", which no TiVo sends");
        } else if (path == "Details/TotalItems" || path == "ItemStart" || path == "ItemCount") {
          std::optional<int64_t> number = Decimal(text);
          if (!number) return fail(reader.name() + " is not a number");
          (path == "ItemStart" ? page.itemStart : path == "ItemCount" ? page.itemCount : page.totalItems) = *number;
        } else if (path == "Details/LastChangeDate") {
          page.lastChangeDate = text.substr(0, 64);
        }
        text.clear();
        break;
      }
    }
  }
}
