// A whole HTTP reply as a test received it, split into its head and body.
#pragma once

#include <string>

namespace testing_support {

struct HttpReply {
  std::string head;  // the status line and headers, each line ended by CR LF
  std::string body;

  // Split at the first blank line; all head when there is none.
  static HttpReply Of(const std::string& written) {
    size_t end = written.find("\r\n\r\n");
    if (end == std::string::npos) return {written, ""};
    return {written.substr(0, end + 2), written.substr(end + 4)};
  }
  // The value of header `name`, or "<none>".
  std::string Header(const std::string& name) const {
    size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "<none>";
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
  }
};

}  // namespace testing_support
