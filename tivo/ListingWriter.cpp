/*
 * Formats a listing reply into a buffer and passes it to the sink in large pieces. The formatting
 * methods all go through operator<<, which decides when to send. Callers write the head, the
 * container start, the items and the container end in that order.
 */
#include "tivo/ListingWriter.h"

namespace {

// Indentation is cut from this, so writing an element allocates nothing.
constexpr std::string_view kSpaces = "                ";

std::string_view Indent(int indent) { return kSpaces.substr(0, static_cast<size_t>(indent)); }

}  // namespace

ListingWriter& ListingWriter::operator<<(std::string_view text) {
  if (failed_) return *this;
  // Flushing comes before appending, so the buffer never outgrows its reserved size: 65000 bytes
  // held and 1000 new ones exceed 65536.
  if (buffer_.size() + text.size() > kBufferBytes) Flush();
  // Text this large skips the buffer. Anything held before it pushed the sum over the limit and
  // went to Flush first, which keeps the order.
  if (text.size() >= kBufferBytes) {
    failed_ = !out_.Write(text);
  } else {
    buffer_ += text;
  }
  return *this;
}

void ListingWriter::Line(int indent, std::string_view text) { *this << Indent(indent) << text << "\r\n"; }

void ListingWriter::Element(int indent, std::string_view name, std::string_view value) {
  *this << Indent(indent) << "<" << name << ">" << value << "</" << name << ">\r\n";
}

void ListingWriter::ReplyHead(std::string_view date) {
  *this << "HTTP/1.0 200 OK\r\nServer: Tervane/1.0\r\nDate: " << date
        << "\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n";
}

void ListingWriter::ContainerStart(const Page& page, std::string_view title, int titleIndent) {
  *this << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<TiVoContainer>\r\n";
  Element(4, "ItemStart", std::to_string(page.start));
  Element(4, "ItemCount", std::to_string(page.count));
  Line(4, "<Details>");
  Element(titleIndent, "Title", title);
  Element(8, "ContentType", "x-container/folder");
  Element(8, "SourceFormat", "x-container/folder");
  Element(8, "TotalItems", std::to_string(page.total));
  Line(4, "</Details>");
}

void ListingWriter::ContainerEnd() { *this << "</TiVoContainer>\r\n"; }

bool ListingWriter::Flush() {
  if (!failed_ && !buffer_.empty()) failed_ = !out_.Write(buffer_);
  // Cleared after a failure too, so the same bytes are not tried again.
  buffer_.clear();
  return !failed_;
}
