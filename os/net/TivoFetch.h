// Fetching from a TiVo over HTTP or HTTPS (libcurl): digest authentication, a session
// cookie, bounded waits, and the server's public key pinned as SSH pins a host's. A TiVo's
// certificate is self-signed, so it cannot be checked against an authority: the first key
// seen is kept by its owner (per TiVo), and a fetch given that pin fails before a byte of
// the request is sent when the server shows another key. The password (a TiVo's MAK) is
// never logged.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace os::net {

struct FetchRequest {
  std::string url;
  std::string user;      // digest credentials; no authentication when empty
  std::string password;  // never logged
  // "sha256//<base64>" of the server's public key; nothing: take any, and tell which.
  std::optional<std::string> pinnedKey;
  std::string cookie;  // "sid=..." sent with the request; none when empty
  std::chrono::milliseconds connectLimit{5000};
  // A wait this long without a byte arriving ends the fetch.
  std::chrono::milliseconds stallLimit{30000};
};

enum class FetchFailure {
  kNone,
  kUnreachable,   // no connection could be made (off, wrong address)
  kKeyChanged,    // the server's key is not the pinned one
  kUnauthorized,  // 401 after the credentials were offered: a wrong MAK
  kBusy,          // 503: a TiVo serves one transfer at a time
  kStalled,       // the stall limit passed
  kDropped,       // the connection ended before the body did
  kTooLarge,      // the body ran past the bound
  kCancelled,     // the body's taker asked to stop
  kOther,
};

struct FetchResult {
  FetchFailure failure = FetchFailure::kNone;
  std::string why;        // in words, for the log and the screen; empty on success
  long status = 0;        // the HTTP status, when a reply came
  std::string serverKey;  // the key the server showed (HTTPS), in the pin's form
  std::string body;       // FetchWhole's
  uint64_t bytes = 0;     // of the body, taken so far
};

// The whole body, at most `maxBytes` of it.
FetchResult FetchWhole(const FetchRequest& request, size_t maxBytes);
// The body given piece by piece to `take`, which returns false to stop (kCancelled).
FetchResult FetchStreaming(const FetchRequest& request, const std::function<bool(std::string_view piece)>& take);

}  // namespace os::net
