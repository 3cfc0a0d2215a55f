/*
 * Checks the text codecs against tables of input and expected output, then the seeded shuffle
 * against a slow model. The codec tables pin down byte for byte how escapes, entities and invalid
 * UTF-8 are treated. The shuffle tests compare lists of shared pointers, so equal lists mean the
 * same entries in the same order. NaiveShuffle supplies the reference order, and ShuffleDraws is
 * checked both against it and against its own other mode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tivo/TextCodecs.h"

namespace {

// Cases of a string-to-string operation; `name` labels the generated test.
struct StringCase {
  // Becomes part of the generated test's name, so it must be unique in its table and hold just
  // letters, digits and underscores.
  const char* name;
  std::string input;
  std::string expected;
};

std::string CaseName(const testing::TestParamInfo<StringCase>& info) { return info.param.name; }

// PrintToString shows unprintable bytes as escapes, so a failing control character can be read in
// the report.
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name << ": " << testing::PrintToString(c.input); }

// ---------------------------------------------------------------------------------------
// xmlEncode

class XmlEncodeTest : public testing::TestWithParam<StringCase> {};

TEST_P(XmlEncodeTest, Encodes) { EXPECT_EQ(xmlEncode(GetParam().input), GetParam().expected); }

// Characters above ASCII and control characters become decimal references, one for each UTF-16
// unit: U+1F600 is the pair D83D DE00, hence 55357 and 56832. A byte that is not valid UTF-8 is
// read as Latin-1, so E9 gives 233. The NUL case needs the explicit length 1, as the literal alone
// would make an empty string.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlEncodeTest,
    testing::Values(StringCase{"Empty", "", ""},
                    StringCase{"NamedEntities", "Tom & Jerry <1>", "Tom &amp; Jerry &lt;1&gt;"},
                    StringCase{"QuotesStay", "\"it's\"", "\"it's\""}, StringCase{"Tab", "a\tb", "a&#9;b"},
                    StringCase{"Nul", std::string("\0", 1), "&#0;"}, StringCase{"LastControl", "\x1F", "&#31;"},
                    StringCase{"SpaceAndTildeStay", " ~", " ~"}, StringCase{"Del", "\x7F", "&#127;"},
                    StringCase{"LatinSmallEAcute", "caf\xC3\xA9", "caf&#233;"},
                    StringCase{"EuroSign", "\xE2\x82\xAC", "&#8364;"},
                    StringCase{"AboveBmpGivesTwoReferences", "\xF0\x9F\x98\x80", "&#55357;&#56832;"},
                    StringCase{"InvalidByteIsLatin1", "\xE9", "&#233;"},
                    StringCase{"ReferenceInInputIsEscapedAgain", "&#233;", "&amp;#233;"}),
    CaseName);

// ---------------------------------------------------------------------------------------
// xmlDecode

class XmlDecodeTest : public testing::TestWithParam<StringCase> {};

TEST_P(XmlDecodeTest, Decodes) { EXPECT_EQ(xmlDecode(GetParam().input), GetParam().expected); }

// The ampersand entity is replaced before the other two, so `&amp;lt;` turns into `&lt;` and then
// into `<`. Each replacement is a single pass, which leaves `&amp;amp;` as `&amp;`. Decoding is
// therefore not an exact inverse of xmlEncode: a text that itself reads `&lt;` does not survive
// the round trip.
INSTANTIATE_TEST_SUITE_P(Table, XmlDecodeTest,
                         testing::Values(StringCase{"Empty", "", ""},
                                         StringCase{"NamedEntities", "&lt;a&gt; &amp; b", "<a> & b"},
                                         StringCase{"AmpThenLtDecodesTwice", "&amp;lt;", "<"},
                                         StringCase{"AmpThenGtDecodesTwice", "&amp;gt;", ">"},
                                         StringCase{"AmpPassRunsOnce", "&amp;amp;", "&amp;"},
                                         StringCase{"NumericReferenceStays", "&#233;", "&#233;"},
                                         StringCase{"OtherEntitiesStay", "&quot;&apos;", "&quot;&apos;"}),
                         CaseName);

// ---------------------------------------------------------------------------------------
// percentEscape and urlEncode

class PercentEscapeTest : public testing::TestWithParam<StringCase> {};

TEST_P(PercentEscapeTest, Escapes) { EXPECT_EQ(percentEscape(GetParam().input), GetParam().expected); }

// The percent sign is escaped too, so text that already holds escapes gets a second layer. The hex
// digits are upper case, and an invalid byte is first taken as Latin-1: E9 becomes the UTF-8 pair
// C3 A9 and then `%C3%A9`.
INSTANTIATE_TEST_SUITE_P(
    Table, PercentEscapeTest,
    testing::Values(StringCase{"Empty", "", ""}, StringCase{"LettersAndDigitsStay", "azAZ09", "azAZ09"},
                    StringCase{"UnreservedMarksStay", "-_.!~*'()", "-_.!~*'()"},
                    StringCase{"ReservedStay", ";/?:@&=+$,", ";/?:@&=+$,"},
                    StringCase{"ExcludedAsciiEscaped", "\"#%<>[]\\^`{|}", "%22%23%25%3C%3E%5B%5D%5C%5E%60%7B%7C%7D"},
                    StringCase{"ControlsSpaceAndDelEscaped", "\t \x7F", "%09%20%7F"},
                    StringCase{"NonAsciiAsUtf8UpperHex", "\xC3\xA9\xF0\x9F\x98\x80", "%C3%A9%F0%9F%98%80"},
                    StringCase{"InvalidByteAsLatin1Utf8", "a\xE9", "a%C3%A9"}),
    CaseName);

class UrlEncodeTest : public testing::TestWithParam<StringCase> {};

TEST_P(UrlEncodeTest, Encodes) { EXPECT_EQ(urlEncode(GetParam().input), GetParam().expected); }

// These rows differ from percentEscape in two characters: plus becomes `%2B` and the ampersand
// becomes an entity. Angle brackets come out as percent escapes, so no entity is needed for them.
INSTANTIATE_TEST_SUITE_P(Table, UrlEncodeTest,
                         testing::Values(StringCase{"Empty", "", ""},
                                         StringCase{"SpacePlusAmpersand", "a b+c&d", "a%20b%2Bc&amp;d"},
                                         StringCase{"LatinSmallEAcute", "\xC3\xA9", "%C3%A9"},
                                         StringCase{"SlashAndColonStay", "/var/mobile:x", "/var/mobile:x"},
                                         StringCase{"PercentSign", "100%", "100%25"},
                                         StringCase{"AngleBracketsArePercentEscapedNotEntities", "<x>", "%3Cx%3E"}),
                         CaseName);

// ---------------------------------------------------------------------------------------
// urlDecode

class UrlDecodeTest : public testing::TestWithParam<StringCase> {};

TEST_P(UrlDecodeTest, Decodes) { EXPECT_EQ(urlDecode(GetParam().input), GetParam().expected); }

// A second layer of escaping is undone for space and slash: `%252F` gives `%2F` and then `/`. The
// decoded text is then XML-escaped, so `%3Cb%3E%26` becomes `<b>&` and ends as `&lt;b&gt;&amp;`.
// Failure gives an empty string, which a caller cannot tell from an empty input.
INSTANTIATE_TEST_SUITE_P(Table, UrlDecodeTest,
                         testing::Values(StringCase{"DoublyEscapedSpace", "Camera%2520Roll", "Camera Roll"},
                                         StringCase{"DoublyEscapedSlash", "A%252FB", "A/B"},
                                         StringCase{"Utf8GivesReference", "caf%C3%A9", "caf&#233;"},
                                         StringCase{"PlusStays", "x+y", "x+y"},
                                         StringCase{"DecodedTextIsXmlEscaped", "%3Cb%3E%26", "&lt;b&gt;&amp;"},
                                         StringCase{"NotUtf8GivesEmpty", "%E9", ""},
                                         StringCase{"DanglingPercentGivesEmpty", "100%", ""}),
                         CaseName);

// ---------------------------------------------------------------------------------------
// unescapePath

struct PathCase {
  const char* name;
  std::string input;
  // Nothing here means the input must be refused; an empty string is a valid result, as the first
  // row shows.
  std::optional<std::string> expected;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name << ": " << testing::PrintToString(c.input); }

class UnescapePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(UnescapePathTest, Decodes) { EXPECT_EQ(unescapePath(GetParam().input), GetParam().expected); }

// Unlike urlDecode, the result is not XML-escaped. The second layer is removed for slash and space
// alone, so `%2526` stops at `%26`. The decoded bytes must form valid UTF-8: C3 lacks its second
// byte, and ED A0 80 encodes a surrogate. The check covers raw bytes as well, so an input without
// any percent sign can still be refused.
INSTANTIATE_TEST_SUITE_P(Table, UnescapePathTest,
                         testing::Values(PathCase{"Empty", "", ""},
                                         PathCase{"WithoutPercentUnchanged", "/var/mobile/Media/a+b caf\xC3\xA9&x=1",
                                                  "/var/mobile/Media/a+b caf\xC3\xA9&x=1"},
                                         PathCase{"SingleEscapes", "Camera%20Roll%2FIMG", "Camera Roll/IMG"},
                                         PathCase{"LowerCaseHex", "caf%c3%a9", "caf\xC3\xA9"},
                                         PathCase{"EscapedPlusIsPlus", "%2B+", "++"},
                                         PathCase{"DoublyEscapedSlashRepaired", "A%252FB", "A/B"},
                                         PathCase{"DoublyEscapedSpaceRepaired", "A%2520B", "A B"},
                                         PathCase{"OtherDoubleEscapeComesOutSingle", "A%2526B", "A%26B"},
                                         PathCase{"DanglingPercent", "100%", std::nullopt},
                                         PathCase{"OneHexDigitAtEnd", "a%4", std::nullopt},
                                         PathCase{"BadFirstHexDigit", "%G1", std::nullopt},
                                         PathCase{"BadSecondHexDigit", "%4G", std::nullopt},
                                         PathCase{"LoneLatin1Byte", "%E9", std::nullopt},
                                         PathCase{"TruncatedSequence", "%C3", std::nullopt},
                                         PathCase{"EncodedSurrogate", "%ED%A0%80", std::nullopt},
                                         PathCase{"RawInvalidByte", "caf\xE9", std::nullopt}),
                         [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Shuffle

struct Item {
  std::optional<std::string> path;
};
using Items = std::vector<std::shared_ptr<Item>>;

// Makes a separate object for each path, so entries with equal paths can still be told apart when
// lists are compared by pointer.
Items MakeItems(const std::vector<std::optional<std::string>>& paths) {
  Items items;
  for (const auto& path : paths) items.push_back(std::make_shared<Item>(Item{path}));
  return items;
}

Items NumberedItems(size_t n) {
  std::vector<std::optional<std::string>> paths;
  for (size_t i = 0; i < n; ++i) paths.push_back("/p/" + std::to_string(i));
  return MakeItems(paths);
}

// The shuffle as first described: draw a position in the remaining pool, erase it there,
// and put a start match in front. Quadratic, but obviously right.
Items NaiveShuffle(const Items& list, int32_t seed, const std::optional<std::string>& start) {
  // With a pool of a, b, c and a draw that leaves remainder 1 modulo 3, b is taken; the next draw
  // is then reduced modulo 2 and picks from a, c.
  Items result;
  Items pool = list;
  ShuffleGenerator generator(seed);
  while (!pool.empty()) {
    size_t k = generator.Draw() % pool.size();
    std::shared_ptr<Item> entry = pool[k];
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(k));
    // Matches are put in front one by one, so several of them end up in the reverse of their drawn
    // order: X drawn before Y gives Y, X. The match still uses up its draw, which leaves the order
    // of the others unaffected.
    if (start && entry->path && *entry->path == *start) {
      result.insert(result.begin(), entry);
    } else {
      result.push_back(entry);
    }
  }
  return result;
}

struct ShuffleCase {
  size_t size;
  int32_t seed;
};

void PrintTo(const ShuffleCase& c, std::ostream* os) { *os << "size " << c.size << ", seed " << c.seed; }

class ShuffleMatchesNaiveTest : public testing::TestWithParam<ShuffleCase> {};

// An empty start leaves the bare drawn order, so a difference here lies in the draws and not in
// the handling of the start.
TEST_P(ShuffleMatchesNaiveTest, SameOrderWithoutStart) {
  Items list = NumberedItems(GetParam().size);
  EXPECT_EQ(Shuffle(list, GetParam().seed, std::nullopt), NaiveShuffle(list, GetParam().seed, std::nullopt));
}

TEST_P(ShuffleMatchesNaiveTest, SameOrderWithRepeatedStartAndPathlessEntries) {
  // Every third entry has the start's path and every fifth has none, so several matches
  // and several never-matching entries are mixed into the draw.
  std::vector<std::optional<std::string>> paths;
  for (size_t i = 0; i < GetParam().size; ++i) {
    // The pathless test comes first: index 4 satisfies both conditions and gets no path, while 1,
    // 7, 10 and 13 get the start's path.
    if (i % 5 == 4) {
      paths.push_back(std::nullopt);
    } else {
      paths.push_back(i % 3 == 1 ? std::string("/start") : "/p/" + std::to_string(i));
    }
  }
  Items list = MakeItems(paths);
  EXPECT_EQ(Shuffle(list, GetParam().seed, std::string("/start")),
            NaiveShuffle(list, GetParam().seed, std::string("/start")));
}

TEST_P(ShuffleMatchesNaiveTest, DrawsKeptToTheNodesTouchedGiveTheSameOrder) {
  const size_t n = GetParam().size;
  Items list = NumberedItems(n);
  Items naive = NaiveShuffle(list, GetParam().seed, std::nullopt);
  // Next gives an index into the original list and Left the number of draws remaining, so the list
  // itself is not changed while drawing.
  ShuffleDraws few(n, GetParam().seed, ShuffleDraws::Extent::kFew);
  Items drawn;
  while (few.Left() > 0) drawn.push_back(list[few.Next()]);
  EXPECT_EQ(drawn, naive);
}

TEST(ShuffleTest, DrawsKeptToTheNodesTouchedFollowTheWholeOrderFarIntoALongList) {
  // Far enough for their table to grow, and then to give way to a count for every node.
  constexpr size_t kEntries = 100000;
  ShuffleDraws all(kEntries, 99);
  ShuffleDraws few(kEntries, 99, ShuffleDraws::Extent::kFew);
  // Stops at the first difference, since thousands of later draws would only repeat the report. A
  // third of the list is 33333 draws.
  for (size_t draw = 0; draw < kEntries / 3; ++draw) ASSERT_EQ(few.Next(), all.Next()) << "draw " << draw;
}

// The sizes include 0 and 1, where there is nothing to reorder, and the seeds include zero, a
// negative number and the smallest 32-bit value.
INSTANTIATE_TEST_SUITE_P(Table, ShuffleMatchesNaiveTest,
                         testing::Values(ShuffleCase{0, 1}, ShuffleCase{1, 7}, ShuffleCase{2, 0}, ShuffleCase{2, 3},
                                         ShuffleCase{7, 42}, ShuffleCase{7, -1}, ShuffleCase{1000, 12345},
                                         ShuffleCase{1000, INT32_MIN}),
                         [](const testing::TestParamInfo<ShuffleCase>& info) {
                           std::string seed = std::to_string(info.param.seed);
                           // A test name may not hold a minus sign, so size 7 with seed -1 is
                           // named `Size7Seedm1`.
                           std::replace(seed.begin(), seed.end(), '-', 'm');
                           return "Size" + std::to_string(info.param.size) + "Seed" + seed;
                         });

// A start is passed although no entry can match it, so the empty list must be handled before or
// without looking for a match.
TEST(ShuffleTest, EmptyListGivesEmptyList) {
  EXPECT_TRUE(Shuffle(Items{}, 5, std::string("/a")).empty());
  EXPECT_TRUE(ShuffleOrder(0, 5).empty());
}

TEST(ShuffleTest, OneEntryGivesThatEntry) {
  Items list = NumberedItems(1);
  EXPECT_EQ(Shuffle(list, 9, std::nullopt), list);
}

// Once sorted, the order must read 0 to 499, which fails if an index is missing, repeated or out
// of range.
TEST(ShuffleTest, OrderIsAPermutationOfIndices) {
  std::vector<size_t> order = ShuffleOrder(500, 77);
  std::sort(order.begin(), order.end());
  std::vector<size_t> expected(500);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

// The last check rules out a shuffle that returns its argument: that would pass the first
// comparison, as it does not depend on the seed.
TEST(ShuffleTest, SameSeedSameOrderAndSeedMatters) {
  Items list = NumberedItems(50);
  Items first = Shuffle(list, 2024, std::nullopt);
  EXPECT_EQ(Shuffle(list, 2024, std::nullopt), first);
  EXPECT_NE(Shuffle(list, 2025, std::nullopt), first);
  EXPECT_NE(first, list);
}

TEST(ShuffleTest, ConcurrentShufflesWithSameSeedAgree) {
  Items list = NumberedItems(2000);
  Items expected = Shuffle(list, 31, std::nullopt);
  // Sized before the threads start, so the references they hold stay valid; each thread writes its
  // own element and shares just the list, which it reads.
  std::vector<Items> results(4);
  std::vector<std::thread> threads;
  threads.reserve(results.size());
  for (Items& result : results) {
    threads.emplace_back([&list, &result] {
      // Repeated rounds make the calls overlap, so a generator state shared between calls would
      // show up as a differing order.
      for (int round = 0; round < 20; ++round) result = Shuffle(list, 31, std::nullopt);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Items& result : results) EXPECT_EQ(result, expected);
}

TEST(ShuffleTest, StartEntryFirstOthersInDrawnOrder) {
  Items list = NumberedItems(7);
  Items unstarted = Shuffle(list, 11, std::nullopt);
  // Tries each entry as the start. The expected list is the order without a start, with that entry
  // moved to the front; the paths are unique, so there is one match each time.
  for (size_t s = 0; s < list.size(); ++s) {
    SCOPED_TRACE(s);
    Items result = Shuffle(list, 11, list[s]->path);
    Items expected = unstarted;
    expected.erase(std::find(expected.begin(), expected.end(), list[s]));
    expected.insert(expected.begin(), list[s]);
    EXPECT_EQ(result, expected);
  }
}

// An escaped form, a different case and an empty start must all leave the order as it is without a
// start. The empty start also shows that an absent path does not count as an empty one.
TEST(ShuffleTest, StartNeverMatchesUndecodedOrPathlessEntries) {
  Items list = MakeItems({"/a b", std::nullopt, "/c", std::nullopt});
  Items unstarted = Shuffle(list, 3, std::nullopt);
  // The start is compared as it arrived: an escaped form is a different path.
  EXPECT_EQ(Shuffle(list, 3, std::string("/a%20b")), unstarted);
  EXPECT_EQ(Shuffle(list, 3, std::string("/C")), unstarted);
  EXPECT_EQ(Shuffle(list, 3, std::string("")), unstarted);
}

TEST(ShuffleTest, ArgumentListUnchanged) {
  Items list = NumberedItems(20);
  // The copy shares its entries with the list, so the comparison below notices a changed order but
  // not an edited path; the loop after it checks the paths themselves.
  Items before = list;
  Shuffle(list, 8, std::string("/p/4"));
  EXPECT_EQ(list, before);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->path, "/p/" + std::to_string(i));
}

}  // namespace
