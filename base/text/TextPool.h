// One copy of each text: a text given to the pool comes back sharing the block of an
// equal text given before. For the names that recur across a library's tracks (artists,
// albums). Not thread-safe: one user at a time.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_set>

#include "base/text/SharedText.h"

namespace base {

class TextPool {
 public:
  // The pool's copy of `text` (absent stays absent).
  SharedText Intern(const SharedText& text);
  SharedText Intern(std::string_view text);
  // Forgets the texts that only the pool still holds.
  void DropUnused();
  size_t size() const { return texts_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
    size_t operator()(const SharedText& text) const noexcept { return (*this)(text.view()); }
  };
  struct Equal {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
      return ViewOf(a) == ViewOf(b);
    }
    static std::string_view ViewOf(std::string_view text) noexcept { return text; }
    static std::string_view ViewOf(const SharedText& text) noexcept { return text.view(); }
  };

  std::unordered_set<SharedText, Hash, Equal> texts_;
};

}  // namespace base
