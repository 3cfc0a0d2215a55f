// The read and write operations of one HTTP connection. The providers write their
// whole reply (status line, headers, blank line, body) through it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class HttpDelegate {
 public:
  virtual ~HttpDelegate() = default;

  // Sends `count` bytes in pieces of at most 8192. True when all were sent; false, with
  // an error line, when a send failed.
  virtual bool WriteData(const void* bytes, int count) = 0;
  // WriteData over the text up to its first zero byte.
  virtual bool WriteString(std::string_view text) = 0;
  // WriteString, then CR LF when that succeeded.
  virtual bool WriteLine(std::string_view text) = 0;
  // Reads one line into `buffer` (zero-filled, CR bytes dropped, without its LF), at most
  // size-1 bytes of it.
  virtual void ReadLine(char* buffer, int size) = 0;
  // Writes the status line of 200 or 404; nothing for any other code.
  virtual void SetStatus(int code) = 0;
  // The value of the first request header named exactly `name`, or nothing.
  virtual std::optional<std::string> GetHeader(const std::string& name) = 0;
};
