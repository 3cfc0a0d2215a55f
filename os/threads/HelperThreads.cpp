/*
 * Starts up to `count` threads, each running `work` with its own index, and settles for fewer when
 * the system refuses one.
 */
#include "os/threads/HelperThreads.h"

#include <system_error>

namespace os {

std::vector<std::jthread> StartHelpers(size_t count, const std::function<void(size_t)>& work) {
  std::vector<std::jthread> threads;
  for (size_t i = 0; i < count; ++i) {
    try {
      threads.emplace_back(work, i);
    } catch (const std::system_error&) {
      break;
    }
  }
  return threads;
}

}  // namespace os
