#include "tivo/XmlReader.h"

#include <cstdint>

#include "os/unicode/unicode.h"

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether XML allows the character `code`.
bool IsXmlCharacter(uint32_t code) { return code != 0 && !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF; }

}  // namespace

XmlReader::XmlReader(std::string_view document) : document_(document) {
  if (document_.size() > kMaxBytes) Fail("the document is larger than " + std::to_string(kMaxBytes) + " bytes");
}

XmlReader::Event XmlReader::Fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return Event::kError;
}

bool XmlReader::Decode(std::string_view raw) {
  text_.clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      text_ += raw[i];
      continue;
    }
    const size_t end = raw.find(';', i);
    if (end == std::string_view::npos || end - i > 12) return false;
    const std::string_view entity = raw.substr(i + 1, end - i - 1);
    i = end;
    if (entity == "amp") {
      text_ += '&';
    } else if (entity == "lt") {
      text_ += '<';
    } else if (entity == "gt") {
      text_ += '>';
    } else if (entity == "quot") {
      text_ += '"';
    } else if (entity == "apos") {
      text_ += '\'';
    } else if (entity.size() > 1 && entity[0] == '#') {
      const bool hex = entity[1] == 'x';
      std::string_view digits = entity.substr(hex ? 2 : 1);
      if (digits.empty()) return false;
      uint32_t code = 0;
      for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0 || code > 0x10FFFF) return false;
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      }
      if (!IsXmlCharacter(code)) return false;
      os::AppendUtf8(text_, code);
    } else {
      return false;
    }
  }
  return true;
}

XmlReader::Event XmlReader::Next() {
  if (!error_.empty()) return Event::kError;
  if (closePending_) {
    closePending_ = false;
    name_ = open_.back();
    open_.pop_back();
    return Event::kEnd;
  }
  while (at_ < document_.size()) {
    if (document_[at_] != '<') {
      const size_t end = std::min(document_.find('<', at_), document_.size());
      const std::string_view raw = document_.substr(at_, end - at_);
      at_ = end;
      if (open_.empty()) {
        // Only blanks may stand outside the root element.
        for (char c : raw) {
          if (!IsBlank(c)) return Fail("text outside the document's element");
        }
        continue;
      }
      if (!Decode(raw)) return Fail("a character reference that is not XML's");
      return Event::kText;
    }
    const std::string_view rest = document_.substr(at_);
    if (rest.starts_with("<?")) {
      const size_t end = rest.find("?>");
      if (end == std::string_view::npos) return Fail("an unended processing instruction");
      at_ += end + 2;
      continue;
    }
    if (rest.starts_with("<!--")) {
      const size_t end = rest.find("-->", 4);
      if (end == std::string_view::npos) return Fail("an unended comment");
      at_ += end + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      if (open_.empty()) return Fail("character data outside the document's element");
      const size_t end = rest.find("]]>", 9);
      if (end == std::string_view::npos) return Fail("an unended CDATA section");
      text_.assign(rest.substr(9, end - 9));
      at_ += end + 3;
      return Event::kText;
    }
    if (rest.starts_with("<!")) return Fail("a document type declaration, which a TiVo's document never has");
    const bool closing = rest.starts_with("</");
    size_t i = closing ? 2 : 1;
    const size_t nameStart = i;
    while (i < rest.size() && IsNameChar(rest[i])) ++i;
    if (i == nameStart) return Fail("a tag without a name");
    std::string name(rest.substr(nameStart, i - nameStart));
    // Attributes are passed over, quoted values whole (they may hold '>').
    char quote = 0;
    while (i < rest.size() && (quote || rest[i] != '>')) {
      if (quote && rest[i] == quote) {
        quote = 0;
      } else if (!quote && (rest[i] == '"' || rest[i] == '\'')) {
        quote = rest[i];
      } else if (!quote && rest[i] == '<') {
        return Fail("a '<' inside a tag");
      }
      ++i;
    }
    if (i >= rest.size()) return Fail("an unended tag");
    const bool empty = !closing && rest[i - 1] == '/';
    at_ += i + 1;
    if (closing) {
      if (open_.empty() || open_.back() != name) return Fail("an end tag </" + name + "> that closes nothing open");
      open_.pop_back();
      name_ = std::move(name);
      return Event::kEnd;
    }
    if (open_.empty() && seenRoot_) return Fail("a second document element");
    if (open_.size() >= kMaxDepth) return Fail("elements nested deeper than " + std::to_string(kMaxDepth));
    seenRoot_ = true;
    open_.push_back(name);
    name_ = std::move(name);
    closePending_ = empty;
    return Event::kStart;
  }
  if (!open_.empty()) return Fail("the document ends inside <" + open_.back() + ">");
  if (!seenRoot_) return Fail("no document element");
  return Event::kDone;
}
