// The render cache over a device root: what is stored is found under its key, and the
// folder stays within its size by dropping the renders used least recently.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "library/cache/RenderCache.h"
#include "tests/support/DeviceRoot.h"

using library::cache::RenderCache;

namespace {

const std::string kFolder = "/var/mobile/Library/Caches/Tervane/Renders";

TEST(RenderCacheTest, FindsWhatWasStoredUnderItsKey) {
  testing_support::TempDeviceRoot root;
  RenderCache cache(kFolder, 1 << 20);
  EXPECT_FALSE(cache.Find("a"));
  cache.Store("a", "first render");
  cache.Store("b", "second render");
  EXPECT_EQ(cache.Find("a"), "first render");
  EXPECT_EQ(cache.Find("b"), "second render");
  cache.Store("a", "made again");
  EXPECT_EQ(cache.Find("a"), "made again");
  EXPECT_EQ(cache.Bytes(), std::string("made again").size() + std::string("second render").size());
  // A new cache over the same folder (the next start) finds them too.
  RenderCache later(kFolder, 1 << 20);
  EXPECT_EQ(later.Find("b"), "second render");
  // Only files of its own: the folder holds nothing else.
  for (const auto& item : std::filesystem::directory_iterator(root.HostPathOf(kFolder)))
    EXPECT_TRUE(item.path().filename().string().ends_with(".jpg")) << item.path();
}

// A process that ended while writing leaves a temporary file; the next count removes it
// and never counts it, but leaves alone one another process may be writing now.
TEST(RenderCacheTest, RendersLeftHalfWrittenAreRemoved) {
  testing_support::TempDeviceRoot root;
  const std::string folder = root.HostPathOf(kFolder);
  std::filesystem::create_directories(folder);
  const std::string left = folder + "/0123.jpg.tmp-AbC123";
  const std::string writing = folder + "/4567.jpg.tmp-XyZ789";
  testing_support::WriteHostFile(left, std::string(5000, 'l'));
  testing_support::WriteHostFile(writing, std::string(7000, 'w'));
  std::filesystem::last_write_time(left, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
  RenderCache cache(kFolder, 1 << 20);
  cache.Store("a", "render");
  EXPECT_EQ(cache.Bytes(), std::string("render").size());
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(writing));
}

TEST(RenderCacheTest, StaysWithinItsSizeDroppingTheLeastRecentlyUsed) {
  testing_support::TempDeviceRoot root;
  RenderCache cache(kFolder, 1000);
  const std::string render(300, 'x');
  for (const char* key : {"one", "two", "three"}) {
    cache.Store(key, render);
    // Times of use a file system can tell apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(cache.Find("one"));  // used again: now the most recent
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  cache.Store("four", render);  // 1,200 bytes: trimmed to at most 900
  EXPECT_LE(cache.Bytes(), 900u);
  EXPECT_TRUE(cache.Find("one"));
  EXPECT_FALSE(cache.Find("two"));
  EXPECT_TRUE(cache.Find("four"));
}

TEST(RenderCacheTest, AFolderThatCannotBeMadeStoresNothing) {
  testing_support::TempDeviceRoot root;
  testing_support::WriteHostFile(root.HostPathOf("/var/mobile/Library/Caches"), "a file, not a folder");
  RenderCache cache(kFolder, 1 << 20);
  cache.Store("a", "render");
  EXPECT_FALSE(cache.Find("a"));
}

}  // namespace
