// A small pull reader of the XML TiVos send (Now Playing lists, recording details): start
// tags, end tags and text, with the five named entities and numeric character references
// decoded, comments and processing instructions passed over. What such a document never
// holds is refused rather than handled: a DOCTYPE (so no entity of its own can expand), an
// unknown entity, nesting deeper than kMaxDepth, a document larger than kMaxBytes, a
// mismatched end tag. Attributes are read past, not kept. Touches nothing but the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class XmlReader {
 public:
  static constexpr size_t kMaxBytes = size_t{8} << 20;
  static constexpr size_t kMaxDepth = 32;

  enum class Event { kStart, kEnd, kText, kDone, kError };

  explicit XmlReader(std::string_view document);

  // The next event; kDone at the end of a well-formed document, kError (with error())
  // at the first fault, and again on every later call.
  Event Next();
  // The element's name for kStart and kEnd; the decoded text for kText.
  const std::string& name() const { return name_; }
  const std::string& text() const { return text_; }
  // The names of the open elements, outermost first (the element itself included after
  // its kStart, until its kEnd).
  const std::vector<std::string>& path() const { return open_; }
  const std::string& error() const { return error_; }

 private:
  Event Fail(std::string why);
  // Decodes the character data in [begin, end) into text_; false on a bad reference.
  bool Decode(std::string_view raw);

  std::string_view document_;
  size_t at_ = 0;
  std::vector<std::string> open_;
  bool closePending_ = false;  // an empty-element tag's end is still to be told
  bool seenRoot_ = false;
  std::string name_;
  std::string text_;
  std::string error_;
};
