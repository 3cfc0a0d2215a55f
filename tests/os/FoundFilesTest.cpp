// The files a walk found: kept as found, then sorted by path with the first of each path
// kept, and looked up by path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/fs/FolderWalk.h"

namespace {

using os::fs::FoundFiles;

std::vector<std::string> Paths(const FoundFiles& found) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < found.size(); ++i) paths.emplace_back(found[i].path);
  return paths;
}

TEST(FoundFilesTest, SortedByPathWithTheFirstOfEachPathKept) {
  FoundFiles found;
  found.Add("b/2.mp3", 20, 200);
  found.Add("a.mp3", 10, 100);
  found.Add("b/2.mp3", 99, 999);  // a folder walked twice: the first finding stays
  FoundFiles other;
  other.Add("a/x.mp3", 30, 300);
  other.Add("a.mp3", 98, 998);
  found.Take(other);
  EXPECT_EQ(found.size(), 5u);
  EXPECT_EQ(Paths(found), (std::vector<std::string>{"b/2.mp3", "a.mp3", "b/2.mp3", "a/x.mp3", "a.mp3"}));
  found.Sort();
  ASSERT_EQ(Paths(found), (std::vector<std::string>{"a.mp3", "a/x.mp3", "b/2.mp3"}));
  EXPECT_EQ(found[0].size, 10u);
  EXPECT_EQ(found[0].modifiedNs, 100);
  EXPECT_EQ(found[2].size, 20u);
  EXPECT_EQ(found[2].modifiedNs, 200);
  EXPECT_EQ(found[1].size, 30u);
  for (const char* path : {"a.mp3", "a/x.mp3", "b/2.mp3"}) EXPECT_TRUE(found.Contains(path)) << path;
  for (const char* path : {"", "a", "a/", "b", "b/2.mp", "b/2.mp3/", "c.mp3"})
    EXPECT_FALSE(found.Contains(path)) << path;
  EXPECT_FALSE(FoundFiles().Contains("a.mp3"));
}

}  // namespace
