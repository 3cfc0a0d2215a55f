// A reply that goes nowhere: the benchmarks count its bytes and measure the work.
#pragma once

#include <climits>
#include <cstddef>
#include <string_view>

#include "tivo/Reply.h"

namespace bench {

class DiscardingSink : public ReplySink {
 public:
  // Takes `allowedWrites` writes, then refuses the rest, as a client that goes away.
  explicit DiscardingSink(int allowedWrites = INT_MAX) : allowed_(allowedWrites) {}
  bool Write(std::string_view text) override {
    if (++writes > allowed_) return false;
    bytes += text.size();
    return true;
  }
  // The head and a held or made body (a file range is left unread: it is the kernel's).
  void Take(Reply& reply) {
    Write(reply.head);
    if (const std::string* held = std::get_if<std::string>(&reply.body)) Write(*held);
    if (Reply::Maker* maker = std::get_if<Reply::Maker>(&reply.body)) (*maker)(*this);
  }
  size_t bytes = 0;
  int writes = 0;

 private:
  int allowed_;
};

}  // namespace bench
