// Immutable text that copies share: one counted block holds the bytes, and a copy is a
// pointer. The music catalogue keeps several texts for each of hundreds of thousands of
// tracks, many of them the same (an album's name on each of its tracks, a title that is
// also the name): eight bytes each, where an optional string takes forty and a block of
// its own. No block stands for absent text, as a missing tag.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

class SharedText {
 public:
  SharedText() noexcept = default;
  SharedText(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor): absent, as an optional
  SharedText(std::string_view text);      // NOLINT(google-explicit-constructor)
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}  // NOLINT(google-explicit-constructor)
  SharedText(const char* text) : SharedText(std::string_view(text)) {}         // NOLINT(google-explicit-constructor)
  SharedText(const std::optional<std::string>& text);                          // NOLINT(google-explicit-constructor)
  SharedText(const SharedText& other) noexcept;
  SharedText(SharedText&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  SharedText& operator=(const SharedText& other) noexcept;
  SharedText& operator=(SharedText&& other) noexcept;
  ~SharedText() { Release(); }

  bool has_value() const noexcept { return block_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  // The text; empty when absent.
  std::string_view view() const noexcept {
    return block_ ? std::string_view(Bytes(), block_->size) : std::string_view();
  }
  std::string_view operator*() const noexcept { return view(); }
  // The text ended by a NUL; "" when absent.
  const char* c_str() const noexcept { return block_ ? Bytes() : ""; }
  std::string str() const { return std::string(view()); }
  std::string value_or(std::string_view fallback) const { return std::string(has_value() ? view() : fallback); }
  // True when absent or empty.
  bool empty() const noexcept { return view().empty(); }
  // How many texts share this one's block (0 when absent).
  uint32_t UseCount() const noexcept { return block_ ? block_->uses.load(std::memory_order_relaxed) : 0; }

  // Equal when both are absent, or both present with the same bytes.
  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.block_ == b.block_ || (a.has_value() && b.has_value() && a.view() == b.view());
  }
  // A text equals a string only when present, as an optional string would.
  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.has_value() && a.view() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) noexcept { return a == std::string_view(b); }
  friend bool operator==(const SharedText& a, const char* b) noexcept { return a == std::string_view(b); }

 private:
  // The header of a block; the bytes follow it, then a NUL.
  struct Block {
    std::atomic<uint32_t> uses;
    uint32_t size;
  };
  const char* Bytes() const noexcept { return reinterpret_cast<const char*>(block_ + 1); }
  void Release() noexcept;

  Block* block_ = nullptr;
};

}  // namespace base
