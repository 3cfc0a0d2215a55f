// One request head as the parser read it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
  // "GET" for a GET; empty for any other request line (which is not answered).
  std::string method;
  std::string target;   // as sent, still percent-encoded
  std::string version;  // empty when the line has none
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header named exactly `name`, or nothing.
  std::optional<std::string> Header(std::string_view name) const {
    for (const auto& [headerName, value] : headers) {
      if (headerName == name) return value;
    }
    return std::nullopt;
  }
};
