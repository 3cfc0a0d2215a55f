// An HttpDelegate that keeps everything written to it, for byte-exact reply tests of
// the providers without a connection. It can be told to fail writes from a given one on.
#pragma once

#include <map>
#include <string>

#include "http/HttpDelegate.h"

namespace testing_support {

class CapturingDelegate : public HttpDelegate {
 public:
  bool WriteData(const void* bytes, int count) override {
    ++writes;
    if (failFromWrite > 0 && writes >= failFromWrite) return false;
    if (count > 0) written.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    return true;
  }
  bool WriteString(std::string_view text) override {
    size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    return WriteData(text.data(), static_cast<int>(text.size()));
  }
  bool WriteLine(std::string_view text) override { return WriteString(text) && WriteData("\r\n", 2); }
  void ReadLine(char* buffer, int size) override {
    if (size > 0) buffer[0] = '\0';
  }
  void SetStatus(int code) override {
    if (code == 200) WriteString("HTTP/1.0 200 OK\n");
    if (code == 404) WriteString("HTTP/1.0 404 Not Found\r\n");
  }
  std::optional<std::string> GetHeader(const std::string& name) override {
    auto found = headers.find(name);
    if (found == headers.end()) return std::nullopt;
    return found->second;
  }

  std::string written;                         // every byte written, in order
  int writes = 0;                              // WriteData calls so far
  int failFromWrite = 0;                       // when > 0, this call and later ones fail
  std::map<std::string, std::string> headers;  // request headers GetHeader answers from
};

}  // namespace testing_support
