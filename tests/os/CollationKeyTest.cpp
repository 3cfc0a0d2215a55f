// Names in the order people read them: case, accents and width aside, then bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/unicode/unicode.h"

namespace {

TEST(CollationKeyTest, NamesInReadingOrder) {
  // Each list in the order expected; shuffled, then sorted by key and bytes.
  const std::vector<std::vector<std::string>> lists = {
      {"apple", "Banana", "cherry"},
      {"eclair",
       "\xC3\x89"
       "coute",
       "\xC3\xA9"
       "t\xC3\xA9",
       "Ezra"},                                // eclair, Écoute, été, Ezra
      {"plain", "Windows \xC3\x9C", "zebra"},  // "Windows Ü"
      {"Stra\xC3\x9F"
       "e",
       "strasse2"},  // ß folds to ss
      {"\xEF\xBC\xA1"
       "bc",
       "abd"},                       // a full-width A
      {"B", "b"},                    // equal keys: bytes
      {"Caf\xE9", "Cafe\xCC\x81s"},  // Latin-1 "Café", a decomposed "Cafés"
  };
  for (const std::vector<std::string>& expected : lists) {
    std::vector<std::string> names(expected.rbegin(), expected.rend());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      const std::string ka = os::CollationKey(a);
      const std::string kb = os::CollationKey(b);
      return ka != kb ? ka < kb : a < b;
    });
    EXPECT_EQ(names, expected) << expected.front();
  }
  EXPECT_EQ(os::CollationKey("Hello World"), "hello world");
  EXPECT_EQ(os::CollationKey("\xC3\x89"
                             "t\xC3\xA9"),
            "ete");
  EXPECT_EQ(os::CollationKey(""), "");
}

}  // namespace
