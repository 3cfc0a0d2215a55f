// A reply as a value: what a request is answered with, made without touching the
// connection. The head is the status line and headers up to the blank line; the body is
// bytes held whole, a range of an open file (sent by the kernel, no copy), or a maker
// that writes it piece by piece as it is sent (a listing, a transcoding). A reply with
// neither head nor body closes the connection unanswered.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "os/fs/fs.h"
#include "tivo/ReplySink.h"

struct FileRange {
  os::fs::ReadableFile file;
  uint64_t offset = 0;
  uint64_t length = 0;  // no more than this, even when the file grows meanwhile
};

struct Reply {
  // Writes the body into the sink; false once a write failed.
  using Maker = std::function<bool(ReplySink&)>;

  std::string head;
  std::variant<std::monostate, std::string, FileRange, Maker> body;

  bool IsSilent() const { return head.empty() && std::holds_alternative<std::monostate>(body); }

  // The connection closes without a word.
  static Reply Silence() { return {}; }
  // All of it held: `text` is head and body at once.
  static Reply Whole(std::string text) { return {std::move(text), std::monostate()}; }
  static Reply WithBytes(std::string head, std::string bytes) { return {std::move(head), std::move(bytes)}; }
  static Reply WithFile(std::string head, FileRange range) { return {std::move(head), std::move(range)}; }
  static Reply Made(std::string head, Maker maker) { return {std::move(head), std::move(maker)}; }
  // A reply of its status alone ("HTTP/1.0 404 Not Found"), for a request that cannot be
  // answered: the client learns why instead of seeing the connection close.
  static Reply Status(int code, std::string_view reason) {
    return Whole("HTTP/1.0 " + std::to_string(code) + " " + std::string(reason) +
                 "\r\nServer: Tervane/1.0\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
};
