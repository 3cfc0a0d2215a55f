// The text operations both content providers share: XML escaping, the URL encoding
// and decoding of container listings, the unescaping of paths from a TiVo, and the
// seeded shuffle behind the "Random" sort order. Strings are UTF-8; the operations
// that are defined over UTF-16 code units convert internally. All are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Characters below 32 or above 126 become "&#N;" (one per UTF-16 code unit, so a
// character above U+FFFF gives two); "&", "<" and ">" become entities.
std::string xmlEncode(std::string_view text);

// "&amp;", then "&lt;", then "&gt;" replaced over the whole string, in that order.
std::string xmlDecode(std::string_view text);

// UTF-8 percent-escaping of everything RFC 2396 does not allow in a URL, with upper-case
// hex digits; reserved characters ("/", "&", "=", "?", "+", ...) stay as they are.
std::string percentEscape(std::string_view text);

// percentEscape, then "+" as "%2B", then xmlEncode: ready to place inside a listing.
std::string urlEncode(std::string_view text);

// A name placed in a Container value: percent-escaped, with "+", "&", "=", "?" and ";"
// escaped as well, so that the name neither splits nor ends the query of the request made
// from it.
std::string queryValueEscape(std::string_view text);

// queryValueEscape, then xmlEncode: ready to place inside a listing.
std::string queryValueEncode(std::string_view text);

// A file's path as the Url of an item: percent-escaped, "+" and "?" too (a "?" would end
// the path), and XML-escaped for the document.
std::string fileUrlEncode(std::string_view text);

// A name as a listing shows it: in Unicode Normalization Form C, then XML-escaped.
std::string xmlTitle(std::string_view text);

// unescapePath, then xmlTitle; the empty string when decoding fails.
std::string urlDecode(std::string_view text);

// Repairs "%252F" and "%2520", then percent-decodes as UTF-8 ("+" stays "+"). Nothing
// when a "%" lacks two hex digits or the bytes are not UTF-8.
std::optional<std::string> unescapePath(std::string_view text);

// One draw from a shuffle's own generator: a non-negative number below 2^31.
class ShuffleGenerator {
 public:
  explicit ShuffleGenerator(int32_t seed) : engine_(static_cast<uint32_t>(seed)) {}
  uint32_t Draw() { return engine_() >> 1; }

 private:
  std::mt19937 engine_;
};

// The draws of a shuffle with `seed` over the n entries of a list, one at a time, as
// their original indices: each draw is Draw() % (entries left), taking that entry among
// the ones not yet drawn, in list order. A draw costs O(log n), so a page near the
// front of a long shuffled list needs only the draws up to it.
class ShuffleDraws {
 public:
  // Whether all n will be drawn, or only a few (a page): a few keep their bookkeeping to
  // the nodes they touched, so they cost nothing in proportion to n.
  enum class Extent { kAll, kFew };

  ShuffleDraws(size_t n, int32_t seed, Extent extent = Extent::kAll);
  size_t Left() const { return left_; }
  // The index of the next entry drawn; only while Left() > 0.
  size_t Next();

 private:
  // A Fenwick tree over "still in the pool" flags (1-based): node i covers lowbit(i)
  // entries, less the ones drawn from its range.
  uint32_t Drawn(size_t node);
  void AddDrawn(size_t node);

  size_t n_;
  size_t left_;
  size_t topStep_;
  Extent extent_;
  ShuffleGenerator generator_;
  std::vector<uint32_t> drawnAll_;  // Extent::kAll: every node
  // Extent::kFew: the nodes touched, in an open-addressed table kept under half full;
  // node 0 (no node of the tree) marks a free slot.
  struct Slot {
    size_t node = 0;
    uint32_t drawn = 0;
  };
  static constexpr size_t kFewSlots = 1024;  // a page's draws touch a few hundred nodes
  Slot& SlotOf(size_t node);
  void Grow();
  std::vector<Slot> drawnFew_;
  size_t nodesFew_ = 0;
};

// All draws of ShuffleDraws(n, seed), in order.
std::vector<size_t> ShuffleOrder(size_t n, int32_t seed);

// The entries of `list` in an order fixed by `seed`; an entry whose path equals `start`
// (as it arrived, not decoded) goes to the front when it is drawn. Entry is any type
// with an optional string `path`. Each call has a generator of its own, so concurrent
// shuffles with the same seed agree.
template <class Entry>
std::vector<std::shared_ptr<Entry>> Shuffle(const std::vector<std::shared_ptr<Entry>>& list, int32_t seed,
                                            const std::optional<std::string>& start) {
  std::vector<size_t> order = ShuffleOrder(list.size(), seed);
  // Each match goes to the front when drawn, so matches end up first, last drawn first.
  std::vector<std::shared_ptr<Entry>> matches;
  std::vector<std::shared_ptr<Entry>> others;
  others.reserve(order.size());
  for (size_t index : order) {
    const std::shared_ptr<Entry>& entry = list[index];
    if (start && entry->path && *entry->path == *start) {
      matches.push_back(entry);
    } else {
      others.push_back(entry);
    }
  }
  std::vector<std::shared_ptr<Entry>> result(matches.rbegin(), matches.rend());
  result.reserve(order.size());
  result.insert(result.end(), others.begin(), others.end());
  return result;
}
