#include "tivo/TextCodecs.h"

#include <algorithm>
#include <bit>

#include "os/unicode/unicode.h"
#include "tivo/PathText.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII that may appear in a URL as it is: letters, digits, the unreserved marks and the
// reserved characters. Everything else (controls, space, DEL, non-ASCII and the excluded
// delimiters " # % < > [ ] \ ^ ` { | }) is escaped.
bool StaysInUrl(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.!~*'();/?:@&=+$,").find(static_cast<char>(c)) != std::string_view::npos;
}

// Printable ASCII without markup: most names are, and need no work to be placed in a
// listing.
bool IsPlainXml(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= 32 && c <= 126 && c != '&' && c != '<' && c != '>'; });
}

// percentEscape with "+" escaped too, and each reserved character of `alsoEscaped`.
std::string EscapeReserved(std::string_view text, std::string_view alsoEscaped) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (std::all_of(text.begin(), text.end(), [&](char c) {
        return StaysInUrl(static_cast<unsigned char>(c)) && c != '+' && alsoEscaped.find(c) == std::string_view::npos;
      }))
    return std::string(text);
  std::string escaped = ReplaceEvery(percentEscape(text), "+", "%2B");
  for (unsigned char c : alsoEscaped) {
    escaped =
        ReplaceEvery(escaped, std::string(1, static_cast<char>(c)), std::string{'%', kHex[c >> 4], kHex[c & 0x0F]});
  }
  return escaped;
}

}  // namespace

std::string xmlEncode(std::string_view text) {
  if (IsPlainXml(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // One numeric reference per UTF-16 code unit, so a character above U+FFFF gives two.
  for (char16_t unit : os::Utf8ToUtf16(text)) {
    if (unit < 32 || unit > 126) {
      out += "&#";
      out += std::to_string(static_cast<unsigned>(unit));
      out += ';';
    } else if (unit == '&') {
      out += "&amp;";
    } else if (unit == '<') {
      out += "&lt;";
    } else if (unit == '>') {
      out += "&gt;";
    } else {
      out += static_cast<char>(unit);
    }
  }
  return out;
}

std::string xmlDecode(std::string_view text) {
  // Three whole-string passes in this order, so "&amp;lt;" comes out as "<".
  return ReplaceEvery(ReplaceEvery(ReplaceEvery(text, "&amp;", "&"), "&lt;", "<"), "&gt;", ">");
}

std::string percentEscape(std::string_view text) {
  // A byte that is not UTF-8 stands for the Latin-1 character of that value, as in
  // xmlEncode, and is escaped as that character's UTF-8 form.
  std::string normalised;
  if (!os::IsValidUtf8(text)) {
    normalised = os::Utf16ToUtf8(os::Utf8ToUtf16(text));
    text = normalised;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (StaysInUrl(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string urlEncode(std::string_view text) { return xmlEncode(EscapeReserved(text, "")); }

std::string queryValueEscape(std::string_view text) { return EscapeReserved(text, "&=?;"); }

std::string queryValueEncode(std::string_view text) { return xmlEncode(queryValueEscape(text)); }

std::string fileUrlEncode(std::string_view text) { return xmlEncode(EscapeReserved(text, "?")); }

std::string xmlTitle(std::string_view text) {
  if (IsPlainXml(text)) return std::string(text);
  return xmlEncode(os::ToNfc(text));
}

std::string urlDecode(std::string_view text) {
  std::optional<std::string> decoded = unescapePath(text);
  return decoded ? xmlTitle(*decoded) : std::string();
}

std::optional<std::string> unescapePath(std::string_view text) {
  // Only a doubly escaped "/" or space is repaired; other double escapes stay single.
  std::string repaired = ReplaceEvery(ReplaceEvery(text, "%252F", "%2F"), "%2520", "%20");
  std::string out;
  out.reserve(repaired.size());
  for (size_t i = 0; i < repaired.size(); ++i) {
    if (repaired[i] != '%') {
      out += repaired[i];
      continue;
    }
    if (i + 2 >= repaired.size()) return std::nullopt;
    int high = HexValue(repaired[i + 1]);
    int low = HexValue(repaired[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!os::IsValidUtf8(out)) return std::nullopt;
  return out;
}

ShuffleDraws::ShuffleDraws(size_t n, int32_t seed, Extent extent)
    : n_(n), left_(n), topStep_(n == 0 ? 0 : std::bit_floor(n)), extent_(extent), generator_(seed) {
  if (extent == Extent::kAll) {
    drawnAll_.resize(n + 1);
  } else {
    drawnFew_.resize(kFewSlots);
  }
}

uint32_t ShuffleDraws::Drawn(size_t node) { return extent_ == Extent::kAll ? drawnAll_[node] : SlotOf(node).drawn; }

void ShuffleDraws::AddDrawn(size_t node) {
  if (extent_ == Extent::kFew && SlotOf(node).node == 0 && 2 * (nodesFew_ + 1) > drawnFew_.size()) Grow();
  if (extent_ == Extent::kAll) {
    ++drawnAll_[node];
    return;
  }
  Slot& slot = SlotOf(node);
  if (slot.node == 0) {
    slot.node = node;
    ++nodesFew_;
  }
  ++slot.drawn;
}

void ShuffleDraws::Grow() {
  std::vector<Slot> kept;
  kept.swap(drawnFew_);
  // Drawn far into the list, the table would outgrow a count for every node.
  if (2 * kept.size() * sizeof(Slot) > (n_ + 1) * sizeof(uint32_t)) {
    extent_ = Extent::kAll;
    drawnAll_.resize(n_ + 1);
    for (const Slot& slot : kept) {
      if (slot.node != 0) drawnAll_[slot.node] = slot.drawn;
    }
    return;
  }
  drawnFew_.resize(2 * kept.size());
  for (const Slot& slot : kept) {
    if (slot.node != 0) SlotOf(slot.node) = slot;
  }
}

ShuffleDraws::Slot& ShuffleDraws::SlotOf(size_t node) {
  // Fibonacci hashing spreads the tree's neighbouring node numbers over the table.
  const size_t mask = drawnFew_.size() - 1;
  for (size_t at = (node * 0x9E3779B97F4A7C15ULL) >> 32;; ++at) {
    Slot& slot = drawnFew_[at & mask];
    if (slot.node == node || slot.node == 0) return slot;
  }
}

size_t ShuffleDraws::Next() {
  size_t remaining = generator_.Draw() % left_;
  --left_;
  // Descend to the last position whose prefix count is the draw: the next one is the
  // drawn (0-based) entry still in the pool.
  size_t position = 0;
  for (size_t step = topStep_; step > 0; step >>= 1) {
    size_t next = position + step;
    if (next > n_) continue;
    const size_t inPool = (next & (~next + 1)) - Drawn(next);
    if (inPool <= remaining) {
      position = next;
      remaining -= inPool;
    }
  }
  for (size_t i = position + 1; i <= n_; i += i & (~i + 1)) AddDrawn(i);
  return position;  // 1-based position + 1, minus 1 for the 0-based index
}

std::vector<size_t> ShuffleOrder(size_t n, int32_t seed) {
  std::vector<size_t> order;
  order.reserve(n);
  ShuffleDraws draws(n, seed);
  while (draws.Left() > 0) order.push_back(draws.Next());
  return order;
}
