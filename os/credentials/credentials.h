// Protected storage for secrets (the TiVo Media Access Keys), keyed by device identity.
// The store is /var/mobile/Library/Keychains/<appId>.json below the device root: its
// directory is 0700, the file 0600, written atomically. Secrets never reach the log.
// Thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace os {

class Credentials {
 public:
  explicit Credentials(const std::string& appId);
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;

  // The secret stored for `identity`, or nothing.
  std::optional<std::string> Find(const std::string& identity);
  // Stores (or replaces) the secret for `identity`; writes only when it changed.
  // False, with an error line that names no secret, when it cannot be written.
  bool Store(const std::string& identity, const std::string& secret);
  // Removes the secret for `identity`, if any.
  bool Remove(const std::string& identity);

 private:
  std::string path_;
  std::mutex mutex_;
};

}  // namespace os
