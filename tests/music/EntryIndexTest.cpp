// The index of a catalogue list by key, made by sorting or from an order the caller
// already knows, which is used only when it is the list's key order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "music/EntryIndex.h"

namespace {

std::shared_ptr<MusicFileEntry> Entry(const std::string& path, const std::string& name = "") {
  auto entry = std::make_shared<MusicFileEntry>();
  if (!path.empty()) entry->path = base::SharedText(path);
  entry->name = base::SharedText(name);
  return entry;
}

std::vector<uint32_t> PositionsOf(const EntryIndex& index, const MusicEntryList& list, const std::string& key) {
  std::span<const uint32_t> positions = index.Positions(list, key);
  return {positions.begin(), positions.end()};
}

TEST(EntryIndexTest, AGivenOrderIsUsedOnlyWhenItIsTheKeyOrder) {
  // Keys in order: "/m/a" (1, then 3), "/m/b" (0), "/m/c" (2), "Zed" (4, a name).
  const MusicEntryList list = {Entry("/m/b"), Entry("/m/a"), Entry("/m/c"), Entry("/m/a"), Entry("", "Zed")};
  const EntryIndex sorted(list);
  ASSERT_EQ(PositionsOf(sorted, list, "/m/a"), (std::vector<uint32_t>{1, 3}));
  struct Case {
    const char* what;
    std::vector<uint32_t> order;
  };
  for (const Case& c : std::vector<Case>{{"the key order", {1, 3, 0, 2, 4}},
                                         {"equal keys out of list order", {3, 1, 0, 2, 4}},
                                         {"the list order", {0, 1, 2, 3, 4}},
                                         {"one position short", {1, 3, 0, 2}},
                                         {"one position more", {1, 3, 0, 2, 4, 4}},
                                         {"a position twice, one missing", {1, 1, 0, 2, 4}},
                                         {"a position past the list", {1, 3, 0, 2, 9}},
                                         {"nothing", {}}}) {
    const EntryIndex index(list, c.order);
    for (const std::string key : {"/m/a", "/m/b", "/m/c", "Zed", "/m/d", ""}) {
      EXPECT_EQ(PositionsOf(index, list, key), PositionsOf(sorted, list, key)) << c.what << ", key " << key;
    }
  }
  const EntryIndex none(MusicEntryList{}, {});
  EXPECT_TRUE(none.Positions(MusicEntryList{}, "/m/a").empty());
}

}  // namespace
