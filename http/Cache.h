// The server's resource cache as the providers and handlers receive it. It keeps
// nothing: every lookup misses. It exists so that the collaborators that are handed
// one keep their shape; no operation of the system depends on it holding anything.
#pragma once

#include <any>
#include <optional>
#include <string>

struct CacheEntry {
  std::any value;
  std::string lastAccess;
};

class Cache {
 public:
  // Always nothing: the cache holds no storage.
  std::optional<CacheEntry> getEntry(const std::string& key) const {
    (void)key;
    return std::nullopt;
  }
  // Keeps nothing.
  void addEntry(const std::string& key, std::any value) {
    (void)key;
    (void)value;
  }
};
