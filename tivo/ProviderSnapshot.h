// The content providers served now, published by whoever loads them and read by each
// connection as it starts: a connection keeps the providers it took until it ends, so a
// reload never changes a reply under way. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "tivo/ContentProviders.h"

class ProviderSnapshot {
 public:
  void Publish(std::shared_ptr<const ContentProviders> providers) {
    {
      std::lock_guard lock(mutex_);
      providers_ = std::move(providers);
      ++publications_;
    }
    published_.notify_all();
  }
  // Null before the first publication.
  std::shared_ptr<const ContentProviders> Current() const {
    std::lock_guard lock(mutex_);
    return providers_;
  }
  // How many times providers were published so far.
  uint64_t Publications() const {
    std::lock_guard lock(mutex_);
    return publications_;
  }
  // Waits until more than `count` publications were made; false when `limit` passed first.
  bool WaitBeyond(uint64_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return published_.wait_for(lock, limit, [&] { return publications_ > count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable published_;
  std::shared_ptr<const ContentProviders> providers_;
  uint64_t publications_ = 0;
};
