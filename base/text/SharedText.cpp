#include "base/text/SharedText.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace base {

SharedText::SharedText(std::string_view text) {
  if (text.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("SharedText: text too long");
  void* memory = ::operator new(sizeof(Block) + text.size() + 1);
  block_ = new (memory) Block{{1}, static_cast<uint32_t>(text.size())};
  char* bytes = reinterpret_cast<char*>(block_ + 1);
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = '\0';
}

SharedText::SharedText(const std::optional<std::string>& text) {
  if (text) *this = SharedText(std::string_view(*text));
}

SharedText::SharedText(const SharedText& other) noexcept : block_(other.block_) {
  if (block_) block_->uses.fetch_add(1, std::memory_order_relaxed);
}

SharedText& SharedText::operator=(const SharedText& other) noexcept {
  if (this == &other) return *this;
  if (other.block_) other.block_->uses.fetch_add(1, std::memory_order_relaxed);
  Release();
  block_ = other.block_;
  return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept {
  if (this != &other) {
    Release();
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

void SharedText::Release() noexcept {
  if (block_ && block_->uses.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    ::operator delete(block_);
  }
  block_ = nullptr;
}

}  // namespace base
