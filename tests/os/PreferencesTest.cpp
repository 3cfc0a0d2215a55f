/*
 * Checks a store of preferences kept as one JSON file per application id, from the first read to
 * the file left on disk. A typical test seeds the host file with raw bytes, reads or changes
 * values through Preferences, and calls Synchronize to write them out. What was stored is then
 * judged by a second Preferences object or by parsing the file directly, so values held in memory
 * can't hide a bad write. Contents that can't be read are moved to a name built from the clock,
 * and tests that check that name fix the time first and release it afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "os/clock/clock.h"
#include "os/preferences/preferences.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"

namespace {

using os::ForeignValue;
using os::Preferences;
using os::PreferenceValue;
using os::StringTable;
using testing_support::LogCapture;
using testing_support::ReadHostFile;
using testing_support::TempDeviceRoot;
using testing_support::WriteHostFile;

// The id is repeated in kPhonePath and in the prefix CorruptFiles looks for, so the three have to
// change together.
constexpr const char* kAppId = "com.example.Prefs";
constexpr const char* kPhonePath = "/var/mobile/Library/Preferences/com.example.Prefs.json";
constexpr const char* kFolder = "/var/mobile/Library/Preferences";

class PreferencesTest : public ::testing::Test {
 protected:
  std::string HostFile() const { return root.HostPathOf(kPhonePath); }
  // Writes past Preferences, so a test can plant bytes that the class itself would not produce.
  void Seed(const std::string& contents) const { WriteHostFile(HostFile(), contents); }
  // Host paths of the files moved aside as corrupt.
  std::vector<std::string> CorruptFiles() const {
    // directory_iterator throws if the folder is missing, so callers seed a file first. Its order
    // is unspecified, which does not matter while tests expect one match at most.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(root.HostPathOf(kFolder))) {
      if (entry.path().filename().string().starts_with("com.example.Prefs.json.corrupt-"))
        found.push_back(entry.path().string());
    }
    return found;
  }

  TempDeviceRoot root;
};

TEST_F(PreferencesTest, PathIsBelowThePreferencesFolder) {
  Preferences prefs(kAppId);
  EXPECT_EQ(prefs.path(), kPhonePath);
}

TEST_F(PreferencesTest, NoFileMeansNoKeyList) {
  Preferences prefs(kAppId);
  EXPECT_FALSE(prefs.CopyKeyList().has_value());
  EXPECT_FALSE(prefs.CopyAppValue("Name").has_value());
}

TEST_F(PreferencesTest, FileWithoutKeysMeansNoKeyList) {
  Seed("{}");
  Preferences prefs(kAppId);
  // An empty object gives the same answer as a missing file, no list rather than an empty one, yet
  // it counts as readable and stays where it is.
  EXPECT_FALSE(prefs.CopyKeyList().has_value());
  EXPECT_TRUE(CorruptFiles().empty());
}

TEST_F(PreferencesTest, ValuesRoundTripInSetOrder) {
  {
    // The inner scope ends this object before the file is read again, so the values below can only
    // come from disk.
    Preferences prefs(kAppId);
    prefs.SetAppValue("b", std::string("two"));
    prefs.SetAppValue("a", StringTable{{"x", "y"}, {}, {"z"}});
    prefs.SetAppValue("c", std::string(""));
    ASSERT_TRUE(prefs.Synchronize());
  }
  Preferences reread(kAppId);
  EXPECT_EQ(reread.CopyKeyList(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(reread.CopyAppValue("b"), PreferenceValue(std::string("two")));
  EXPECT_EQ(reread.CopyAppValue("a"), PreferenceValue(StringTable{{"x", "y"}, {}, {"z"}}));
  EXPECT_EQ(reread.CopyAppValue("c"), PreferenceValue(std::string("")));
  // Keys are case sensitive: "a" was set, "A" was not.
  EXPECT_FALSE(reread.CopyAppValue("A").has_value());

  // ordered_json keeps the keys in file order; plain json would sort them to a, b, c and hide a
  // wrong order.
  auto stored = nlohmann::ordered_json::parse(ReadHostFile(HostFile()));
  EXPECT_EQ(stored.dump(), R"({"b":"two","a":[["x","y"],[],["z"]],"c":""})");
}

TEST_F(PreferencesTest, ReplacingAValueKeepsItsPlaceAndNewKeysGoLast) {
  Seed(R"({"z": "1", "m": "2"})");
  Preferences prefs(kAppId);
  prefs.SetAppValue("z", std::string("changed"));
  prefs.SetAppValue("a", std::string("new"));
  // The new key "a" sorts before the others but still goes last, and the list shows it before
  // anything is written.
  EXPECT_EQ(prefs.CopyKeyList(), (std::vector<std::string>{"z", "m", "a"}));
  EXPECT_EQ(prefs.CopyAppValue("z"), PreferenceValue(std::string("changed")));
  ASSERT_TRUE(prefs.Synchronize());
  EXPECT_EQ(nlohmann::ordered_json::parse(ReadHostFile(HostFile())).dump(), R"({"z":"changed","m":"2","a":"new"})");
}

TEST_F(PreferencesTest, FileIsReadOnFirstUseNotAtConstruction) {
  Preferences prefs(kAppId);
  // The file appears only after the constructor has run, so a read made there would have missed
  // it.
  Seed(R"({"Name": "late"})");
  EXPECT_EQ(prefs.CopyAppValue("Name"), PreferenceValue(std::string("late")));
}

TEST_F(PreferencesTest, OtherFormsComeBackAsForeignValuesAndAreKept) {
  // Each value is neither a string nor a list of lists of strings. They are spelled without spaces
  // because both the foreign value and the dump below are compared with this exact text.
  struct Case {
    const char* json;
  };
  const Case cases[] = {
      {"9032"},         {"0.5"},          {"true"},           {"null"},         {R"({"a":"b"})"},
      {R"(["a","b"])"}, {R"([["a",1]])"}, {R"([["a"],"b"])"}, {R"([[["a"]]])"},
  };
  for (const auto& c : cases) {
    Seed(std::string(R"({"k": )") + c.json + R"(, "s": "t"})");
    {
      Preferences prefs(kAppId);
      EXPECT_EQ(prefs.CopyAppValue("k"), PreferenceValue(ForeignValue{c.json})) << c.json;
      // Changing another key makes Synchronize write the file anew, which shows that the foreign
      // value is carried through and not dropped.
      prefs.SetAppValue("s", std::string("u"));
      ASSERT_TRUE(prefs.Synchronize());
    }
    auto stored = nlohmann::ordered_json::parse(ReadHostFile(HostFile()));
    EXPECT_EQ(stored["k"].dump(), c.json);
    EXPECT_EQ(stored["s"], "u");
  }
}

TEST_F(PreferencesTest, AnEmptyListIsAnEmptyTable) {
  Seed(R"({"k": []})");
  Preferences prefs(kAppId);
  // With no rows to contradict it, an empty list is taken as a table and not as a foreign value.
  EXPECT_EQ(prefs.CopyAppValue("k"), PreferenceValue(StringTable{}));
}

TEST_F(PreferencesTest, UnreadableContentsAreMovedAsideAndTreatedAsAbsent) {
  const std::string cases[] = {
      "{not json",
      "",
      "[1, 2]",
      "\"text\"",
      "42",
      "{\"a\": \"b\"} trailing",
      "{\"a\": \"\xff\"}",
      // Nested far deeper than any store file: refused before anything recurses on it.
      "{\"a\": " + std::string(120000, '[') + std::string(120000, ']') + "}",
      "{\"a\": " + std::string(os::kMaxStoreNesting, '[') + std::string(os::kMaxStoreNesting, ']') + "}",
  };
  // The fixed second becomes the suffix of the moved file, so its full name can be predicted.
  os::SetFixedTime(1700000000);
  for (const auto& contents : cases) {
    // Every round uses the same second, so a file left from the last one would push the next to a
    // name ending in "-1".
    for (const auto& old : CorruptFiles()) std::filesystem::remove(old);
    Seed(contents);
    LogCapture log;
    Preferences prefs(kAppId);
    // This first access triggers the read and with it the move; the checks on the files depend on
    // it.
    EXPECT_FALSE(prefs.CopyKeyList().has_value()) << contents;
    EXPECT_FALSE(std::filesystem::exists(HostFile())) << contents;
    std::string moved = HostFile() + ".corrupt-1700000000";
    EXPECT_EQ(CorruptFiles(), std::vector<std::string>{moved}) << contents;
    EXPECT_EQ(ReadHostFile(moved), contents);
    EXPECT_TRUE(log.Has(os::Level::Error, std::string(kPhonePath) + " is not a readable store; moved it to " +
                                              kPhonePath + ".corrupt-1700000000"))
        << contents;

    // The store stays usable after the move: a new file is written under the usual name and the
    // one set aside keeps its bytes.
    prefs.SetAppValue("Name", std::string("fresh"));
    ASSERT_TRUE(prefs.Synchronize());
    EXPECT_EQ(ReadHostFile(moved), contents);
    EXPECT_EQ(nlohmann::json::parse(ReadHostFile(HostFile()))["Name"], "fresh");
  }
  os::SetFixedTime(std::nullopt);
}

TEST_F(PreferencesTest, NestingUpToTheLimitIsReadAndBracketsInTextDoNotCount) {
  // The object and its inner lists together reach exactly the limit, while the refused case in the
  // test above has one list more. The brackets inside the Name text must not add to that depth.
  const int inner = os::kMaxStoreNesting - 1;  // the file's own object is one level
  Seed("{\"deep\": " + std::string(inner, '[') + std::string(inner, ']') + ", \"Name\": \"" + std::string(200, '[') +
       "\"}");
  Preferences prefs(kAppId);
  ASSERT_TRUE(prefs.CopyKeyList().has_value());
  EXPECT_EQ(prefs.CopyAppValue("Name"), PreferenceValue(std::string(200, '[')));
  EXPECT_TRUE(CorruptFiles().empty());
}

TEST_F(PreferencesTest, AFileTheReaderWouldRefuseIsNeverWritten) {
  Preferences prefs(kAppId);
  prefs.SetAppValue("Name", std::string("kept"));
  ASSERT_TRUE(prefs.Synchronize());
  LogCapture log;
  // The value alone is 17,825,792 bytes. Synchronize has to refuse before it touches the file, so
  // the contents saved earlier are still there to compare.
  prefs.SetAppValue("Huge", std::string(size_t{17} * 1024 * 1024, 'x'));
  EXPECT_FALSE(prefs.Synchronize());
  EXPECT_TRUE(log.Contains("Not writing " + std::string(kPhonePath) + ": "));
  EXPECT_EQ(nlohmann::json::parse(ReadHostFile(HostFile())), nlohmann::json({{"Name", "kept"}}));
}

TEST_F(PreferencesTest, AnEarlierCorruptFileIsNeverReplaced) {
  os::SetFixedTime(1700000000);
  std::string earlier = HostFile() + ".corrupt-1700000000";
  WriteHostFile(earlier, "earlier");
  Seed("{broken");
  Preferences prefs(kAppId);
  // The read must happen while the time is still fixed, or the new name would not collide with the
  // earlier file.
  EXPECT_FALSE(prefs.CopyKeyList().has_value());
  os::SetFixedTime(std::nullopt);
  EXPECT_EQ(ReadHostFile(earlier), "earlier");
  EXPECT_EQ(ReadHostFile(earlier + "-1"), "{broken");
}

TEST_F(PreferencesTest, SynchronizeCreatesTheFolderAndWritesMode0600) {
  std::filesystem::remove_all(root.HostPathOf(kFolder));
  Preferences prefs(kAppId);
  prefs.SetAppValue("Name", std::string("x"));
  ASSERT_TRUE(prefs.Synchronize());
  struct stat st {};
  ASSERT_EQ(stat(HostFile().c_str(), &st), 0);
  // The mask drops the file type and keeps the permission and special bits, so any access for
  // group or others fails the test.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Nothing but the file itself is left behind (no temporary files).
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root.HostPathOf(kFolder))) ++count;
  EXPECT_EQ(count, 1u);
}

TEST_F(PreferencesTest, SynchronizeReportsAFailureWithAnErrorLine) {
  std::filesystem::remove_all(root.HostPathOf(kFolder));
  // A plain file in the folder's place makes the write fail even for root, which permission bits
  // would not.
  WriteHostFile(root.HostPathOf(kFolder), "a file where the folder should be");
  LogCapture log;
  Preferences prefs(kAppId);
  prefs.SetAppValue("Name", std::string("x"));
  EXPECT_FALSE(prefs.Synchronize());
  EXPECT_TRUE(log.Has(os::Level::Error, std::string("Could not write ") + kPhonePath));
}

TEST_F(PreferencesTest, BytesThatAreNotUtf8AreStoredAsLatin1) {
  {
    Preferences prefs(kAppId);
    // The lone byte E9 is not valid UTF-8, so it is read as the Latin-1 character U+00E9 and comes
    // back as the two bytes C3 A9. Table cells are treated alike: FF becomes C3 BF.
    prefs.SetAppValue("Name", std::string("Caf\xE9"));
    prefs.SetAppValue("TivoDevices", StringTable{{"Den\xFF"}});
    ASSERT_TRUE(prefs.Synchronize());
  }
  Preferences reread(kAppId);
  EXPECT_EQ(reread.CopyAppValue("Name"), PreferenceValue(std::string("Caf\xC3\xA9")));
  EXPECT_EQ(reread.CopyAppValue("TivoDevices"), PreferenceValue(StringTable{{"Den\xC3\xBF"}}));
}

}  // namespace
