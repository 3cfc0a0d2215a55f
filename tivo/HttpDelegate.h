// Where a content provider writes its whole reply (status line, headers, blank line,
// body): one HTTP connection, or a buffer in tests and benchmarks.
#pragma once

#include <string>
#include <string_view>

class HttpDelegate {
 public:
  virtual ~HttpDelegate() = default;

  // Sends all `count` bytes. True when all were sent; false, with an error line, when a
  // send failed.
  virtual bool WriteData(const void* bytes, int count) = 0;

  // The connected socket the reply goes to, or -1 when it goes elsewhere (a buffer). A
  // provider may send a file's bytes straight to it (sendfile) after what it wrote.
  virtual int Socket() const { return -1; }

  // WriteData over the text up to its first zero byte.
  bool WriteString(std::string_view text) {
    size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    return WriteData(text.data(), static_cast<int>(text.size()));
  }

  // A reply of its status alone ("HTTP/1.0 404 Not Found"), for a request that cannot be
  // answered: the client learns why instead of seeing the connection close.
  bool WriteStatus(int code, std::string_view reason) {
    return WriteString("HTTP/1.0 " + std::to_string(code) + " " + std::string(reason) +
                       "\r\nServer: Tervane/1.0\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
};
