// The heap giving freed memory back to the system once calls stop coming.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/memory/memory.h"

namespace {

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

TEST(MemoryTest, FreedBlocksGoBackOnceTheCallsStop) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
  constexpr size_t kBlocks = size_t{64} * 1024;
  constexpr size_t kBlockBytes = 1024;  // far below the size mapped apart
  constexpr long kHeldKiB = kBlocks * kBlockBytes / 1024;
  std::vector<char*> blocks;
  blocks.reserve(kBlocks);
  for (size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(static_cast<char*>(std::malloc(kBlockBytes)));
    std::memset(blocks.back(), 1, kBlockBytes);
  }
  // One block in 64 stays, the last among them: the heap can neither shrink from its
  // end nor give the pages of the runs between them back by itself.
  constexpr size_t kKeptEvery = 64;
  for (size_t i = 0; i < kBlocks; ++i) {
    if (i % kKeptEvery != kKeptEvery - 1) std::free(blocks[i]);
  }
  const long freed = ResidentKiB();

  for (int call = 0; call < 3; ++call) os::memory::ReturnFreeMemoryWhenQuiet();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ResidentKiB() > freed - kHeldKiB / 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_LE(ResidentKiB(), freed - kHeldKiB / 2) << "resident after the free: " << freed << " KiB";
  for (size_t i = kKeptEvery - 1; i < kBlocks; i += kKeptEvery) std::free(blocks[i]);
}

// How many heaps malloc_info reports.
int HeapCount() {
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  malloc_info(0, out);
  std::fclose(out);
  int heaps = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++heaps;
  std::free(text);
  return heaps;
}

TEST(MemoryTest, ThreadsShareAsManyHeapsAsThereAreCores) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator keeps its own heaps";
#endif
  os::memory::ShareHeapsAmongThreads();
  // Eight threads allocating at once, each holding its blocks until all have allocated.
  constexpr int kThreads = 8;
  std::barrier allocated(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&allocated] {
      std::vector<void*> blocks(100);
      for (void*& block : blocks) block = std::malloc(1000);
      allocated.arrive_and_wait();
      for (void* block : blocks) std::free(block);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_LE(HeapCount(), cores);
}

}  // namespace
