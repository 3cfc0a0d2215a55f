#include "base/text/TextPool.h"

namespace base {

SharedText TextPool::Intern(const SharedText& text) {
  if (!text) return text;
  return *texts_.insert(text).first;
}

SharedText TextPool::Intern(std::string_view text) {
  if (auto known = texts_.find(text); known != texts_.end()) return *known;
  return *texts_.emplace(text).first;
}

void TextPool::DropUnused() {
  std::erase_if(texts_, [](const SharedText& text) { return text.UseCount() == 1; });
}

}  // namespace base
