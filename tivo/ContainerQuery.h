// A QueryContainer command as the dispatch reads it from the request's parameters.
// Texts stay exactly as they arrived (still percent-encoded); numbers are read with
// IntegerValue, so a malformed number counts as 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The start of a QueryContainer URL, to which the container is appended: as a TiVo
// requests it, and as it stands in a listing's XML.
inline constexpr std::string_view kQueryContainerUrl = "/TiVoConnect?Command=QueryContainer&Container=";
inline constexpr std::string_view kQueryContainerLink = "/TiVoConnect?Command=QueryContainer&amp;Container=";

// One key of the order a listing is asked for in.
struct SortKey {
  enum class Field { kType, kTitle, kCaptureDate, kRandom };
  Field field = Field::kTitle;
  bool reverse = false;  // written with a "!" before it

  bool operator==(const SortKey&) const = default;
};

struct ContainerQuery {
  std::optional<std::string> container = std::nullopt;
  int itemCount = 0;
  std::optional<std::string> anchorItem = std::nullopt;
  int anchorOffset = 0;
  bool recursive = false;
  std::optional<std::string> sortOrder = std::nullopt;
  int randomSeed = 0;
  std::optional<std::string> randomStart = std::nullopt;
  std::optional<std::string> filter = std::nullopt;

  // The query of `parameters`, the "name=value" texts that follow the command. A later
  // parameter of the same name wins.
  static ContainerQuery FromParameters(const std::vector<std::string>& parameters);

  // The keys of the SortOrder, first first: "Type,Title", "!CaptureDate", "Random" (names
  // as TiVos write them, "," and "!" maybe percent-encoded). Other names are left out.
  // "Type" puts folders first ("!Type" last); "Title" is the listing's own order.
  std::vector<SortKey> sortKeys() const;
  bool shuffled() const;
  // Whether the Filter asks for items of `media` ("audio", "image") and for no
  // containers, so the listing leaves its folders out. The Filter is a comma-separated
  // list of content types, percent-encoded or not, in either case: "audio/*",
  // "audio%2F*", "audio%2f*" and "x-container/folder,audio/*" (which keeps folders).
  bool filtersOutFolders(std::string_view media) const;
};

// The parameters of a request for one file that a provider may use.
struct FileQuery {
  int width = 0;
  int height = 0;
  int rotation = 0;
  // The TV's pixel width over its height, from "PixelShape=W:H" (the colon maybe
  // escaped); 1 (square) when absent, malformed or beyond 1:4...4:1.
  double pixelAspect = 1.0;
  // The Seek value of a track request (milliseconds from the start), as it arrived.
  std::optional<std::string> seek = std::nullopt;

  static FileQuery FromParameters(const std::vector<std::string>& parameters);
};

// The query of a request target: the text between the first and the second "?", split
// at every "&", empty parameters included. None without a "?".
std::vector<std::string> QueryParameters(const std::string& target);
