// Helper threads for work shared out at once (a folder walk, tag reading): up to `count`
// threads, each running `work` with its number; fewer when the system will not start more
// (the calling thread works too, so the work gets done). The caller joins them by dropping
// the vector.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace os {

std::vector<std::jthread> StartHelpers(size_t count, const std::function<void(size_t)>& work);

}  // namespace os
