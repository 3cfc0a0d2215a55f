// The library's known track files: a vector kept in path order through updates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/music/KnownTracks.h"

using library::KnownTracks;

namespace {

// Every test fills a KnownTracks through Assign with made-up files, some then change it through
// Update, and the result is read back through Files, Find or StartingWith. Comparing whole
// "path:size" lists checks order, content and which of several entries for a path survived in one
// step. The size serves only to tell two entries of one path apart.
KnownTracks::File FileOf(const std::string& path, uint64_t size = 1) { return {path, size, 0, {}}; }

// "path:size" of every known file, in order.
std::vector<std::string> Listed(const KnownTracks& known) {
  std::vector<std::string> listed;
  for (const KnownTracks::File& file : known.Files())
    listed.push_back(file.path.str() + ":" + std::to_string(file.size));
  return listed;
}

TEST(KnownTracksTest, AssignSortsAndKeepsTheFirstOfAPath) {
  KnownTracks known;
  // The input is out of order and holds /m/b twice, with sizes 1 and 3; size 1 must survive
  // because it came first.
  known.Assign({FileOf("/m/b", 1), FileOf("/m/a", 2), FileOf("/m/b", 3), FileOf("/m/a/x", 4)});
  EXPECT_EQ(Listed(known), (std::vector<std::string>{"/m/a:2", "/m/a/x:4", "/m/b:1"}));
  ASSERT_NE(known.Find("/m/b"), nullptr);
  EXPECT_EQ(known.Find("/m/b")->size, 1u);
  // A prefix of known paths is not itself known: Find must compare the whole path, not just the
  // place where it would sort.
  EXPECT_EQ(known.Find("/m/"), nullptr);
  EXPECT_EQ(known.Find("/m/c"), nullptr);
}

TEST(KnownTracksTest, UpdateAddsReplacesAndForgetsInOnePass) {
  struct Case {
    const char* what;
    std::vector<KnownTracks::File> changed;
    std::vector<std::string_view> gone;
    std::vector<std::string> expected;
  };
  // Both the changed files and the gone paths are given out of order in some cases, so Update may
  // not rely on sorted input.
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {"/m/b:1", "/m/d:1", "/m/f:1"}},
      {"added before, between and after",
       {FileOf("/m/g", 2), FileOf("/m/a", 2), FileOf("/m/c", 2)},
       {},
       {"/m/a:2", "/m/b:1", "/m/c:2", "/m/d:1", "/m/f:1", "/m/g:2"}},
      {"replaced", {FileOf("/m/d", 5)}, {}, {"/m/b:1", "/m/d:5", "/m/f:1"}},
      {"forgotten, and a path never known", {}, {"/m/b", "/m/f", "/m/z"}, {"/m/d:1"}},
      {"all at once", {FileOf("/m/e", 2), FileOf("/m/b", 7)}, {"/m/d"}, {"/m/b:7", "/m/e:2", "/m/f:1"}},
      {"everything forgotten", {}, {"/m/d", "/m/b", "/m/f"}, {}},
  };
  for (const Case& test : cases) {
    // A fresh object for each case, so each starts from b, d and f at size 1.
    KnownTracks known;
    known.Assign({FileOf("/m/b"), FileOf("/m/d"), FileOf("/m/f")});
    known.Update(test.changed, test.gone);
    EXPECT_EQ(Listed(known), test.expected) << test.what;
    for (const std::string& entry : test.expected) {
      std::string path = entry.substr(0, entry.find(':'));
      EXPECT_NE(known.Find(path), nullptr) << test.what << ": " << path;
    }
  }
}

TEST(KnownTracksTest, StartingWithIsTheRunOfAPrefix) {
  KnownTracks known;
  // A space sorts before '/', so "/m/a b/1" comes ahead of "/m/a/1" and must stay outside the run
  // of "/m/a/".
  known.Assign({FileOf("/m/a/1"), FileOf("/m/a b/1"), FileOf("/m/a/2"), FileOf("/m/a/x/3"), FileOf("/m/b/1")});
  auto paths = [&](std::string_view prefix) {
    std::vector<std::string> found;
    for (const KnownTracks::File& file : known.StartingWith(prefix)) found.push_back(file.path.str());
    return found;
  };
  EXPECT_EQ(paths("/m/a/"), (std::vector<std::string>{"/m/a/1", "/m/a/2", "/m/a/x/3"}));
  EXPECT_EQ(paths("/m/"), (std::vector<std::string>{"/m/a b/1", "/m/a/1", "/m/a/2", "/m/a/x/3", "/m/b/1"}));
  // Both prefixes sort after every known path, so the run is empty at the very end of the list.
  EXPECT_TRUE(paths("/m/c/").empty());
  EXPECT_TRUE(paths("/n").empty());
}

}  // namespace
