// Writes a TiVoContainer listing reply through a buffer, so a page of items costs a
// few sends rather than several per item, and memory stays bounded whatever the size
// of the page. After a failed send nothing more is sent.
#pragma once

#include <string>
#include <string_view>

#include "tivo/Page.h"
#include "tivo/ReplySink.h"

class ListingWriter {
 public:
  static constexpr size_t kBufferBytes = size_t{64} * 1024;

  explicit ListingWriter(ReplySink& out) : out_(out) { buffer_.reserve(kBufferBytes); }
  // Sends what is still buffered.
  ~ListingWriter() { Flush(); }
  ListingWriter(const ListingWriter&) = delete;
  ListingWriter& operator=(const ListingWriter&) = delete;

  ListingWriter& operator<<(std::string_view text);
  // `indent` spaces (at most 16), `text`, CR LF.
  void Line(int indent, std::string_view text);
  // `indent` spaces (at most 16), <name>value</name>, CR LF; the value is written as it is.
  void Element(int indent, std::string_view name, std::string_view value);

  // The reply head of every listing: status, server, `date`, XML, close, blank line.
  void ReplyHead(std::string_view date);
  // The document up to the first item: the page's position and the container's details.
  // `titleIndent` is where the Title element of the container details stands.
  void ContainerStart(const Page& page, std::string_view title, int titleIndent);
  // The end of the document.
  void ContainerEnd();

  // Sends the buffer; false once any send failed.
  bool Flush();

 private:
  ReplySink& out_;
  std::string buffer_;
  bool failed_ = false;
};
