/*
 * Exercises the preferences store from first run to reload: default values, checking of stored
 * text, saving, the list of known devices and the separate credential file that holds their MAKs.
 * The fixture gives each test a temporary device root, a fixed phone name and a log capture. A
 * test seeds a JSON file or lets the first load create one, drives a TervanePrefs object, then
 * looks at its getters, the file on disk and the log. Where a saved value matters, a second object
 * loads it, so that nothing left in memory can pass for stored data. The dirty flag decides
 * whether SavePreferences writes, so tests clear it just before the step they want to observe.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "os/clock/clock.h"
#include "os/device/device.h"
#include "prefs/TervanePrefs.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"

namespace {

using Json = nlohmann::ordered_json;
using os::Level;
using testing_support::LogCapture;
using testing_support::ReadHostFile;
using testing_support::TempDeviceRoot;
using testing_support::WriteHostFile;

// A path as the device sees it. Tests must map it through HostPathOf before touching the file,
// while log lines are expected to carry it unmapped.
constexpr const char* kPrefsPath = "/var/mobile/Library/Preferences/com.marrowfen.Tervane.json";
constexpr const char* kKeychainFolder = "/var/mobile/Library/Keychains";
// Has the same file name as the preferences but lies in the keychain folder. This is where secrets
// of os::Credentials("com.marrowfen.Tervane") are found.
constexpr const char* kKeychainPath = "/var/mobile/Library/Keychains/com.marrowfen.Tervane.json";
// "Bob’s iPhone", with a right single quotation mark.
const std::string kPhoneName = "Bob\xE2\x80\x99s iPhone";
// The form the settings hold: the typographic quotation mark becomes a plain apostrophe instead of
// the question mark that other characters beyond the eight-bit range turn into.
const std::string kEightBitName = "Bob's iPhone";

// Two snapshots taken around a call are compared field by field: the inode shows a replaced file,
// the contents an edit, and the time a rewrite with the same text.
struct FileId {
  ino_t inode = 0;
  std::string contents;
  std::filesystem::file_time_type modified;
};

class TervanePrefsTest : public ::testing::Test {
 protected:
  // Defaults are built from the phone's name, so it is pinned here; otherwise the expected texts
  // would depend on the machine running the tests.
  void SetUp() override { os::device::SetNameOverride(kPhoneName); }
  void TearDown() override {
    // The overrides are set through free functions, not on an object of the test, so they must be
    // lifted here or they would carry over into the next test. Doing it in TearDown also covers a
    // test that stops early at a failed assertion.
    os::device::SetNameOverride(std::nullopt);
    os::SetFixedTime(std::nullopt);
  }

  std::string PrefsFile() const { return root.HostPathOf(kPrefsPath); }
  std::string KeychainFile() const { return root.HostPathOf(kKeychainPath); }
  // Replaces the whole file, so a loop can seed one case after another. It has to run before
  // LoadPreferences, which writes a file of defaults when it finds none.
  void Seed(const std::string& json) const { WriteHostFile(PrefsFile(), json); }
  // Parsed into ordered JSON, so the keys keep the order they have in the file. Text that does not
  // parse throws and fails the test.
  Json Stored() const { return Json::parse(ReadHostFile(PrefsFile())); }
  std::vector<std::string> StoredKeys() const {
    std::vector<std::string> keys;
    // Kept in a named variable because items() only refers to the object; looping over
    // Stored().items() directly could leave the loop reading a destroyed temporary.
    Json stored = Stored();
    for (const auto& item : stored.items()) keys.push_back(item.key());
    return keys;
  }
  // Identifies one version of the preferences file: every write replaces the file
  // (new inode); its time is pushed into the past so a rewrite would show there too.
  FileId PrefsFileId() const {
    // EXPECT is used because ASSERT can only return from a function without a result. If stat
    // fails the inode stays 0 and the test is already marked as failed.
    struct stat st {};
    EXPECT_EQ(stat(PrefsFile().c_str(), &st), 0);
    return {st.st_ino, ReadHostFile(PrefsFile()), std::filesystem::last_write_time(PrefsFile())};
  }
  // Call this before taking the first snapshot, since ageing the file afterwards would itself
  // change the time being compared. A year is far beyond the resolution of file times, so even a
  // rewrite within the same instant would show.
  void AgePrefsFile() const {
    auto path = PrefsFile();
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(24 * 365));
  }
  bool LogMentions(const std::string& fragment) const { return log.Contains(fragment); }

  // Created before the test body runs, so each TervanePrefs made there finds this root in place.
  TempDeviceRoot root;
  // Collects lines for the whole test, across loop rounds and several TervanePrefs objects. A
  // check that a line is absent therefore covers everything up to that point, and a check in a
  // loop needs text that tells its case apart.
  LogCapture log;
};

// The mask drops the file type bits but keeps setuid, setgid and sticky: a regular file with mode
// 0100600 compares as 0600, and an unexpected special bit still fails the test.
mode_t ModeOf(const std::string& hostPath) {
  struct stat st {};
  EXPECT_EQ(stat(hostPath.c_str(), &st), 0) << hostPath;
  return st.st_mode & 07777;
}

TivoDeviceRef MakeDevice(TivoDevice fields) { return std::make_shared<TivoDevice>(std::move(fields)); }

// A device with only the named fields set.
using Field = std::optional<std::string> TivoDevice::*;
// Takes pairs of member pointer and value. Fields not listed stay unset, which is not the same as
// empty: merging and the credential store are tested with both.
TivoDeviceRef MakeDevice(std::initializer_list<std::pair<Field, std::string>> fields) {
  auto device = std::make_shared<TivoDevice>();
  for (const auto& [field, value] : fields) (*device).*field = value;
  return device;
}

// The common record that tests copy and then change in one field. Its fields stand in the order of
// a saved entry, so in the file index 3 is the name and index 6 the MAK.
TivoDevice Den() {
  return {.address = "10.0.0.5",
          .swversion = "11.0k-01-2-648",
          .identity = "6480001234567",
          .machine_name = "Den",
          .platform = "tcd/Series3",
          .services = "TiVoMediaServer:80/http",
          .mak = std::nullopt};
}

// ---- first run and the phone's name --------------------------------------------------

TEST_F(TervanePrefsTest, FirstRunBuildsAndStoresTheDefaults) {
  TervanePrefs prefs;
  // Nothing was seeded, so loading takes the path that builds the defaults and writes them out
  // itself.
  prefs.LoadPreferences();

  // The GUID comes from the device and the application's ID. It is not a setting, and it is
  // missing from the stored keys checked below.
  EXPECT_EQ(prefs.GetGUID(), os::device::UniqueIdentifier("com.marrowfen.Tervane"));
  EXPECT_EQ(prefs.GetName(), kEightBitName);
  EXPECT_EQ(prefs.GetNetworkBroadcast(), "255.255.255.255");
  EXPECT_EQ(prefs.GetNetworkPort(), "9032");
  EXPECT_EQ(prefs.GetPhotosContainer(), "Photos on " + kEightBitName);
  EXPECT_EQ(prefs.GetMusicContainer(), "Music on " + kEightBitName);
  EXPECT_EQ(prefs.GetPhotosJPEGQuality(), "0.5");
  EXPECT_FALSE(prefs.GetAutoStart());
  EXPECT_TRUE(prefs.GetTivos().empty());
  // Clean although nothing was saved explicitly, because the defaults already reached the file
  // during loading.
  EXPECT_FALSE(prefs.IsDirty());

  EXPECT_TRUE(log.Has(Level::Info, "Could not load app preferences, building new one"));
  EXPECT_FALSE(log.Has(Level::Info, "App preferences loaded"));

  // Written at once, before any save, in this key order and without devices.
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"Name", "Network.Broadcast", "Network.Port", "Photos.Container",
                                                    "Photos.JPEGQuality", "Music.Container", "AutoStart"}));
  Json stored = Stored();
  EXPECT_EQ(stored["Name"], kEightBitName);
  EXPECT_EQ(stored["Network.Broadcast"], "255.255.255.255");
  EXPECT_EQ(stored["Network.Port"], "9032");
  EXPECT_EQ(stored["Photos.Container"], "Photos on " + kEightBitName);
  EXPECT_EQ(stored["Photos.JPEGQuality"], "0.5");
  EXPECT_EQ(stored["Music.Container"], "Music on " + kEightBitName);
  // Stored as text, like the other settings. A bare JSON true would be skipped when the file is
  // loaded again.
  EXPECT_EQ(stored["AutoStart"], "false");
  // Readable and writable by the owner alone, right from the first write.
  EXPECT_EQ(ModeOf(PrefsFile()), 0600u);
}

// The conversion goes by UTF-16 units: a unit up to U+00FE is kept, U+2019 becomes an apostrophe,
// any other becomes a question mark, and the result stops after 255 characters. The getters return
// it as UTF-8, so a kept character can still take two bytes.
TEST_F(TervanePrefsTest, LoadNameTurnsThePhonesNameIntoEightBitText) {
  struct Case {
    std::string phoneName;
    std::string expected;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  const std::string eAcute = "\xC3\xA9";         // U+00E9, one byte 0xE9
  // The fill constructor of std::string repeats a single char, while the accented letter is two
  // bytes in UTF-8.
  auto repeat = [](const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  // The last rows show that the limit counts characters after conversion. 254 letters and an emoji
  // make 256 units, so only one of its two question marks fits; 300 accented letters are cut to
  // 255, which is 510 bytes of UTF-8.
  const Case cases[] = {
      {kPhoneName, kEightBitName},
      {"Caf" + eAcute, "Caf" + eAcute},
      {"Tab\tand\xC2\xA0nbsp\xC3\xBE", "Tab\tand\xC2\xA0nbsp\xC3\xBE"},  // up to U+00FE kept
      {"y\xC3\xBF", "y?"},                                               // U+00FF
      {"\xC4\x80\xE2\x82\xAC\xE2\x80\x98", "???"},                       // U+0100, euro, U+2018
      {"a" + emoji + "b", "a??b"},
      {"", ""},
      {std::string(300, 'x'), std::string(255, 'x')},
      {std::string(254, 'x') + emoji, std::string(254, 'x') + "?"},
      {repeat(eAcute, 300), repeat(eAcute, 255)},
  };
  // One object serves all cases without loading anything, since LoadName asks the device for its
  // name at each call and does not depend on the stored settings.
  TervanePrefs prefs;
  for (const auto& c : cases) {
    os::device::SetNameOverride(c.phoneName);
    EXPECT_EQ(prefs.LoadName(), c.expected) << c.phoneName;
  }
}

TEST_F(TervanePrefsTest, FirstRunStoresTheConvertedName) {
  // The literal is split because a hex escape takes in every hex digit that follows: written in
  // one piece, the letter e after \xA9 would become part of the escape.
  os::device::SetNameOverride(
      "Ren\xC3\xA9"
      "e\xF0\x9F\x98\x80");
  TervanePrefs prefs;
  prefs.LoadPreferences();
  EXPECT_EQ(prefs.GetName(),
            "Ren\xC3\xA9"
            "e??");
  EXPECT_EQ(Stored()["Name"],
            "Ren\xC3\xA9"
            "e??");
  // The title is built from the converted name, so the two question marks for the emoji appear
  // here as well.
  EXPECT_EQ(Stored()["Photos.Container"],
            "Photos on Ren\xC3\xA9"
            "e??");
}

// ---- loading stored values -----------------------------------------------------------

TEST_F(TervanePrefsTest, StoredValuesReplaceTheDefaultsButContainersKeepThePhonesName) {
  Seed(R"({"Name": "Den Server", "Network.Broadcast": "127.255.255.255",
           "Network.Port": "9100", "Photos.JPEGQuality": "0.750000", "AutoStart": "true"})");
  TervanePrefs prefs;
  prefs.LoadPreferences();
  EXPECT_EQ(prefs.GetName(), "Den Server");
  EXPECT_EQ(prefs.GetNetworkBroadcast(), "127.255.255.255");
  EXPECT_EQ(prefs.GetNetworkPort(), "9100");
  EXPECT_EQ(prefs.GetPhotosJPEGQuality(), "0.750000");
  EXPECT_TRUE(prefs.GetAutoStart());
  // The file has no container titles, so the defaults stand. They are built from the phone's name,
  // not from the stored Name, even though that was loaded in the same call.
  EXPECT_EQ(prefs.GetPhotosContainer(), "Photos on " + kEightBitName);
  EXPECT_EQ(prefs.GetMusicContainer(), "Music on " + kEightBitName);
  // Taking values from the file is not a change, so a quit straight after loading would not write.
  EXPECT_FALSE(prefs.IsDirty());

  EXPECT_TRUE(log.Has(Level::Info, "App preferences loaded"));
  EXPECT_FALSE(log.Has(Level::Info, "Could not load app preferences, building new one"));
  EXPECT_TRUE(log.Has(Level::Debug, "Loaded pref: Name=Den Server"));
  EXPECT_TRUE(log.Has(Level::Debug, "Loaded pref: Network.Port=9100"));
  EXPECT_TRUE(log.Has(Level::Debug, "Loaded pref: AutoStart=true"));
}

TEST_F(TervanePrefsTest, StoredContainerTitlesReplaceTheBuiltOnes) {
  Seed(R"({"Name": "Den Server", "Photos.Container": "My Pictures",
           "Music.Container": "My Tunes"})");
  TervanePrefs prefs;
  prefs.LoadPreferences();
  // A stored title is used exactly as it is; no name is appended to it.
  EXPECT_EQ(prefs.GetPhotosContainer(), "My Pictures");
  EXPECT_EQ(prefs.GetMusicContainer(), "My Tunes");
}

TEST_F(TervanePrefsTest, AutoStartIsOnOnlyForExactlyTrue) {
  struct Case {
    const char* stored;
    bool expected;
  };
  // Neither case nor surrounding space is forgiven. The refused texts leave the default, which is
  // also off.
  const Case cases[] = {
      {"true", true}, {"false", false}, {"TRUE", false},  {"True", false},
      {"yes", false}, {"1", false},     {" true", false}, {"", false},
  };
  for (const auto& c : cases) {
    // The text is pasted into the JSON without escaping, so a new case must not contain a
    // quotation mark or a backslash.
    Seed(std::string(R"({"AutoStart": ")") + c.stored + "\"}");
    TervanePrefs prefs;
    prefs.LoadPreferences();
    EXPECT_EQ(prefs.GetAutoStart(), c.expected) << c.stored;
  }
}

TEST_F(TervanePrefsTest, LoadingStartsFromACleanSlate) {
  Seed(R"({"Network.Port": "9100"})");
  TervanePrefs prefs;
  prefs.LoadPreferences();
  prefs.SetName("Changed");
  prefs.AddTivoDevice(*MakeDevice(Den()));
  ASSERT_TRUE(prefs.IsDirty());
  // A second load first goes back to the defaults and then applies the file. The unsaved name and
  // device are lost, and only the port, the one setting in the file, differs from the defaults.
  prefs.LoadPreferences();
  EXPECT_FALSE(prefs.IsDirty());
  EXPECT_TRUE(prefs.GetTivos().empty());
  EXPECT_EQ(prefs.GetName(), kEightBitName);
  EXPECT_EQ(prefs.GetNetworkPort(), "9100");
}

TEST_F(TervanePrefsTest, KeysMatchExactlyAndUnknownOnesAreLoggedAndIgnored) {
  // The order matters: the key with the trailing space comes after the real one, so a loader that
  // trimmed keys would end up with "spaced".
  Seed(R"({"name": "lower case", "Other": "x", "Name": "Real", "Name ": "spaced"})");
  TervanePrefs prefs;
  prefs.LoadPreferences();
  EXPECT_EQ(prefs.GetName(), "Real");
  EXPECT_TRUE(log.Has(Level::Debug, "Loaded pref: name=lower case"));
  EXPECT_TRUE(log.Has(Level::Debug, "Loaded pref: Other=x"));
  EXPECT_TRUE(log.Has(Level::Debug, "Loaded pref: Name =spaced"));
}

// A setting must be a JSON string and the device list an array of arrays of strings. Anything else
// leaves the default: 0.8 without quotation marks is refused even though "0.8" would be a sensible
// quality, and a single number inside an entry leaves the list empty.
TEST_F(TervanePrefsTest, ValuesOfTheWrongFormAreSkipped) {
  struct Case {
    const char* key;
    const char* json;
    std::function<bool(TervanePrefs&)> keptDefault;
  };
  const Case cases[] = {
      {"Network.Port", "1234", [](TervanePrefs& p) { return p.GetNetworkPort() == "9032"; }},
      {"Name", R"([["x"]])", [](TervanePrefs& p) { return p.GetName() == kEightBitName; }},
      {"Network.Broadcast", "null", [](TervanePrefs& p) { return p.GetNetworkBroadcast() == "255.255.255.255"; }},
      {"Photos.Container", R"({"a": "b"})",
       [](TervanePrefs& p) { return p.GetPhotosContainer() == "Photos on " + kEightBitName; }},
      {"Photos.JPEGQuality", "0.8", [](TervanePrefs& p) { return p.GetPhotosJPEGQuality() == "0.5"; }},
      {"Music.Container", "true", [](TervanePrefs& p) { return p.GetMusicContainer() == "Music on " + kEightBitName; }},
      {"AutoStart", "true", [](TervanePrefs& p) { return !p.GetAutoStart(); }},
      {"TivoDevices", R"("10.0.0.5")", [](TervanePrefs& p) { return p.GetTivos().empty(); }},
      {"TivoDevices", R"([["10.0.0.5", 7]])", [](TervanePrefs& p) { return p.GetTivos().empty(); }},
      {"TivoDevices", R"(["10.0.0.5", "11.0"])", [](TervanePrefs& p) { return p.GetTivos().empty(); }},
  };
  for (const auto& c : cases) {
    // A well-formed value after the bad one shows that loading goes on.
    bool nameCase = std::string(c.key) == "Name";
    // The companion must be a different key, or the object would hold Name twice. The value 5555
    // suits both roles, as it is a valid port and a valid name.
    std::string companionKey = nameCase ? "Network.Port" : "Name";
    // c.json is already JSON text and goes in as it stands, which is how numbers, null and nested
    // arrays get into the file.
    Seed(std::string("{\"") + c.key + "\": " + c.json + ", \"" + companionKey + "\": \"5555\"}");
    TervanePrefs prefs;
    prefs.LoadPreferences();
    EXPECT_TRUE(c.keptDefault(prefs)) << c.key << " = " << c.json;
    EXPECT_EQ(nameCase ? prefs.GetNetworkPort() : prefs.GetName(), "5555") << c.key;
    // Skipping a value does not count as a change, so the file keeps it until something else
    // causes a save.
    EXPECT_FALSE(prefs.IsDirty());
  }
  // The skipped number is logged like a loaded setting, which leaves a trace of what the file
  // contained.
  EXPECT_TRUE(log.Has(Level::Debug, "Loaded pref: Network.Port=1234"));
}

// A stored text that breaks its setting's rule leaves the default in use, with an error
// line naming the setting; sound values next to it still load.
TEST_F(TervanePrefsTest, StoredValuesThatBreakTheirRulesFallBackToTheDefaults) {
  struct Case {
    const char* key;
    const char* value;
    std::function<bool(TervanePrefs&)> keptDefault;
  };
  // Ports must be plain decimals within range, without sign, leading zero or trailing text. A
  // slash is refused in a container title but allowed in Name, as the sound file below shows. A
  // bitrate has to be one of the accepted ones: 130 is a number and still falls back to 320. A
  // transfers folder must be absolute and free of control characters.
  const Case cases[] = {
      {"Network.Port", "99999x", [](TervanePrefs& p) { return p.GetNetworkPort() == "9032"; }},
      {"Network.Port", "99999", [](TervanePrefs& p) { return p.GetNetworkPort() == "9032"; }},
      {"Network.Port", "0", [](TervanePrefs& p) { return p.GetNetworkPort() == "9032"; }},
      {"Network.Port", "09032", [](TervanePrefs& p) { return p.GetNetworkPort() == "9032"; }},
      {"Network.Port", "-1", [](TervanePrefs& p) { return p.GetNetworkPort() == "9032"; }},
      {"Network.Broadcast", "10.0.0", [](TervanePrefs& p) { return p.GetNetworkBroadcast() == "255.255.255.255"; }},
      {"Network.Broadcast", "10.0.0.256", [](TervanePrefs& p) { return p.GetNetworkBroadcast() == "255.255.255.255"; }},
      {"Name", "", [](TervanePrefs& p) { return p.GetName() == kEightBitName; }},
      {"Name", "Den\nmachine=Evil", [](TervanePrefs& p) { return p.GetName() == kEightBitName; }},
      {"Photos.Container", "a/b",
       [](TervanePrefs& p) { return p.GetPhotosContainer() == "Photos on " + kEightBitName; }},
      {"Music.Container", "   ", [](TervanePrefs& p) { return p.GetMusicContainer() == "Music on " + kEightBitName; }},
      {"Photos.JPEGQuality", "1.5", [](TervanePrefs& p) { return p.GetPhotosJPEGQuality() == "0.5"; }},
      {"Photos.JPEGQuality", "nan", [](TervanePrefs& p) { return p.GetPhotosJPEGQuality() == "0.5"; }},
      {"AutoStart", "yes", [](TervanePrefs& p) { return !p.GetAutoStart(); }},
      {"Sharing.LinksOut", "1", [](TervanePrefs& p) { return !p.GetLinksOut(); }},
      {"Music.Bitrate", "999", [](TervanePrefs& p) { return p.GetMusicBitrate() == 320; }},
      {"Music.Bitrate", "128k", [](TervanePrefs& p) { return p.GetMusicBitrate() == 320; }},
      {"Music.Bitrate", "130", [](TervanePrefs& p) { return p.GetMusicBitrate() == 320; }},
      {"Transfers.Folder", "srv/tivo", [](TervanePrefs& p) { return p.GetTransfersFolder().empty(); }},
      {"Transfers.Folder", "/srv/\ttivo", [](TervanePrefs& p) { return p.GetTransfersFolder().empty(); }},
  };
  for (const auto& c : cases) {
    bool nameCase = std::string(c.key) == "Name";
    // Built as JSON and dumped, unlike the pasted text of the previous test, because some values
    // hold a line break or a tab that has to be escaped.
    Json seed = {{c.key, c.value}, {nameCase ? "Network.Port" : "Name", "5555"}};
    Seed(seed.dump());
    TervanePrefs prefs;
    prefs.LoadPreferences();
    EXPECT_TRUE(c.keptDefault(prefs)) << c.key << " = " << c.value;
    EXPECT_EQ(nameCase ? prefs.GetNetworkPort() : prefs.GetName(), "5555") << c.key;
    // Key and value are both part of the expected text, since the capture still holds the error
    // lines of the earlier cases.
    EXPECT_TRUE(log.Contains(std::string("Ignoring stored ") + c.key + " \"" + c.value + "\": "))
        << c.key << " = " << c.value;
  }
  // One acceptable value for each key tried above except the container titles, loaded together, to
  // show that the rules do not refuse too much.
  Seed(R"({"Network.Port": "9100", "Network.Broadcast": "10.0.0.255", "Photos.JPEGQuality": "0.750000",
           "AutoStart": "true", "Sharing.LinksOut": "true", "Name": "Den & Co / 2", "Music.Bitrate": "192",
           "Transfers.Folder": "/srv/tivo recordings"})");
  TervanePrefs sound;
  sound.LoadPreferences();
  EXPECT_EQ(sound.GetNetworkPort(), "9100");
  EXPECT_EQ(sound.GetNetworkBroadcast(), "10.0.0.255");
  EXPECT_EQ(sound.GetPhotosJPEGQuality(), "0.750000");
  EXPECT_TRUE(sound.GetAutoStart());
  EXPECT_TRUE(sound.GetLinksOut());
  EXPECT_EQ(sound.GetName(), "Den & Co / 2");
  EXPECT_EQ(sound.GetMusicBitrate(), 192);
  EXPECT_EQ(sound.GetTransfersFolder(), "/srv/tivo recordings");
}

// ---- saving --------------------------------------------------------------------------

TEST_F(TervanePrefsTest, QuittingWithoutAChangeWritesNothing) {
  {
    TervanePrefs firstRun;
    firstRun.LoadPreferences();
    AgePrefsFile();
    FileId before = PrefsFileId();
    // The first load wrote the defaults and left the flag clear, so this save has nothing to do
    // even though the object created the file.
    firstRun.SavePreferences();
    FileId after = PrefsFileId();
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.modified, before.modified);
  }
  TervanePrefs prefs;
  prefs.LoadPreferences();
  // Reading touches nothing.
  prefs.GetName();
  prefs.GetTivos();
  // Converting the phone's name is a query too: it neither replaces the current name nor sets the
  // flag.
  prefs.LoadName();
  AgePrefsFile();
  FileId before = PrefsFileId();
  prefs.SavePreferences();
  FileId after = PrefsFileId();
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.contents, before.contents);
  EXPECT_EQ(after.modified, before.modified);
  // The capture spans both halves of the test, so this also covers the save after the first run.
  EXPECT_FALSE(log.Has(Level::Debug, "Saving non-tivo preferences"));
}

// Setters take what they are given without checking it; the rules apply on loading. Each case
// therefore names the text expected in the file and, separately, what a fresh object makes of it.
// The last case changes nothing and only raises the flag, which is enough to get the file written.
TEST_F(TervanePrefsTest, EachSetterMarksDirtyAndTheSaveWritesIt) {
  struct Case {
    const char* key;
    std::function<void(TervanePrefs&)> change;
    const char* stored;
    std::function<bool(TervanePrefs&)> reloaded;
  };
  const Case cases[] = {
      {"Name", [](TervanePrefs& p) { p.SetName("Living Room"); }, "Living Room",
       [](TervanePrefs& p) { return p.GetName() == "Living Room"; }},
      // Written as set, but a value that breaks its rule is not taken back on loading.
      {"Name", [](TervanePrefs& p) { p.SetName(""); }, "",
       [](TervanePrefs& p) { return p.GetName() == kEightBitName; }},
      {"Network.Broadcast", [](TervanePrefs& p) { p.SetNetworkBroadcast("127.255.255.255"); }, "127.255.255.255",
       [](TervanePrefs& p) { return p.GetNetworkBroadcast() == "127.255.255.255"; }},
      {"Network.Port", [](TervanePrefs& p) { p.SetNetworkPort("not a port"); }, "not a port",
       [](TervanePrefs& p) { return p.GetNetworkPort() == "9032"; }},
      {"Network.Port", [](TervanePrefs& p) { p.SetNetworkPort("9100"); }, "9100",
       [](TervanePrefs& p) { return p.GetNetworkPort() == "9100"; }},
      {"Photos.Container", [](TervanePrefs& p) { p.SetPhotosContainer("Pics"); }, "Pics",
       [](TervanePrefs& p) { return p.GetPhotosContainer() == "Pics"; }},
      {"Photos.JPEGQuality", [](TervanePrefs& p) { p.SetPhotosJPEGQuality("0.750000"); }, "0.750000",
       [](TervanePrefs& p) { return p.GetPhotosJPEGQuality() == "0.750000"; }},
      {"Music.Container", [](TervanePrefs& p) { p.SetMusicContainer("Tunes"); }, "Tunes",
       [](TervanePrefs& p) { return p.GetMusicContainer() == "Tunes"; }},
      {"AutoStart", [](TervanePrefs& p) { p.SetAutoStart(true); }, "true",
       [](TervanePrefs& p) { return p.GetAutoStart(); }},
      {"Name", [](TervanePrefs& p) { p.SetDirty(true); }, "Bob's iPhone",
       [](TervanePrefs& p) { return p.GetName() == kEightBitName; }},
  };
  for (const auto& c : cases) {
    // Without a file the load starts from fresh defaults, so no case sees what the one before it
    // saved, and the count of seven keys below holds for each.
    std::filesystem::remove(PrefsFile());
    {
      TervanePrefs prefs;
      prefs.LoadPreferences();
      ASSERT_FALSE(prefs.IsDirty());
      c.change(prefs);
      EXPECT_TRUE(prefs.IsDirty()) << c.key << " " << c.stored;
      AgePrefsFile();
      FileId before = PrefsFileId();
      prefs.SavePreferences();
      // The file must have been replaced even when its text comes out the same, as in the last
      // case.
      EXPECT_NE(PrefsFileId().inode, before.inode) << c.key << " " << c.stored;
      EXPECT_TRUE(prefs.IsDirty());  // a save leaves the flag as it was
    }
    EXPECT_EQ(Stored()[c.key], c.stored) << c.key;
    // The same seven keys as after a first run: an empty device list adds no key, and neither do
    // settings such as the bitrate that the first run does not store.
    EXPECT_EQ(StoredKeys().size(), 7u) << c.key;
    TervanePrefs reloaded;
    reloaded.LoadPreferences();
    EXPECT_TRUE(c.reloaded(reloaded)) << c.key << " " << c.stored;
  }
  EXPECT_TRUE(log.Has(Level::Debug, "Saving non-tivo preferences"));
}

TEST_F(TervanePrefsTest, SetDirtyFalseCancelsTheSave) {
  TervanePrefs prefs;
  prefs.LoadPreferences();
  prefs.SetName("Changed");
  prefs.SetDirty(false);
  EXPECT_FALSE(prefs.IsDirty());
  // The save goes by the flag alone and does not compare the settings with the file, so the new
  // name is not written and the default from the first run remains.
  prefs.SavePreferences();
  EXPECT_EQ(Stored()["Name"], kEightBitName);
}

// ---- the device list -----------------------------------------------------------------

TEST_F(TervanePrefsTest, AKnownIdentityWithANewAddressAndEmptyNameUpdatesTheAddressOnly) {
  TervanePrefs prefs;
  prefs.LoadPreferences();
  TivoDeviceRef known = MakeDevice(Den());
  prefs.AddTivoDevice(*known);
  // Adding the first record raised the flag; clearing it lets the last check speak for the merge
  // alone.
  prefs.SetDirty(false);

  prefs.AddTivoDevice(*MakeDevice(TivoDevice{.address = "10.0.0.9",
                                             .swversion = "20.0",
                                             .identity = "6480001234567",
                                             .machine_name = "",
                                             .platform = "pc/WinNT",
                                             .services = "Other:1/http",
                                             .mak = std::nullopt}));
  ASSERT_EQ(prefs.GetTivos().size(), 1u);
  const TivoDevice merged = prefs.GetTivos()[0];
  EXPECT_EQ(merged.address, "10.0.0.9");
  EXPECT_EQ(merged.machine_name, "Den");
  // Version, platform and services keep the values first recorded, although the second record
  // offers different ones.
  EXPECT_EQ(merged.swversion, "11.0k-01-2-648");
  EXPECT_EQ(merged.platform, "tcd/Series3");
  EXPECT_EQ(merged.services, "TiVoMediaServer:80/http");
  EXPECT_EQ(merged.identity, "6480001234567");
  EXPECT_TRUE(prefs.IsDirty());
  EXPECT_TRUE(log.Has(Level::Debug, "trying to add tivo (Den)"));
  // The line names the device as offered, before merging, hence the empty parentheses for the
  // record without a name.
  EXPECT_TRUE(log.Has(Level::Debug, "trying to add tivo ()"));
}

TEST_F(TervanePrefsTest, MergeTakesTheNameAddressAndMakOnlyWhenGivenOne) {
  struct Case {
    Field field;
    std::optional<std::string> before;
    std::optional<std::string> offered;
    std::optional<std::string> after;
  };
  // An offer that is unset leaves the field alone, and so does an empty name or MAK. Version,
  // platform and services are never taken over in a merge, not even when the known record has
  // none, as the last row shows.
  const Case cases[] = {
      {&TivoDevice::machine_name, "Den", "Basement", "Basement"},
      {&TivoDevice::machine_name, "Den", "", "Den"},
      {&TivoDevice::machine_name, "Den", std::nullopt, "Den"},
      {&TivoDevice::machine_name, std::nullopt, "Den", "Den"},
      {&TivoDevice::address, "10.0.0.5", "10.0.0.6", "10.0.0.6"},
      {&TivoDevice::address, "10.0.0.5", std::nullopt, "10.0.0.5"},
      {&TivoDevice::mak, std::nullopt, "1234567890", "1234567890"},
      {&TivoDevice::mak, "1234567890", "", "1234567890"},
      {&TivoDevice::mak, "1234567890", std::nullopt, "1234567890"},
      {&TivoDevice::swversion, "11.0", "12.0", "11.0"},
      {&TivoDevice::platform, "tcd/Series3", "tcd/Series4", "tcd/Series3"},
      {&TivoDevice::services, "a", "b", "a"},
      {&TivoDevice::swversion, std::nullopt, "12.0", std::nullopt},
  };
  for (const auto& c : cases) {
    TervanePrefs prefs;
    TivoDevice storedFields;
    // Both records carry this identity, which is what makes the second add a merge instead of a
    // new entry.
    storedFields.identity = "tsn";
    storedFields.*c.field = c.before;
    TivoDeviceRef known = MakeDevice(storedFields);
    prefs.AddTivoDevice(*known);
    prefs.SetDirty(false);
    TivoDevice offeredFields;
    offeredFields.identity = "tsn";
    offeredFields.*c.field = c.offered;
    prefs.AddTivoDevice(*MakeDevice(offeredFields));
    ASSERT_EQ(prefs.GetTivos().size(), 1u);
    // Compares optionals, so a field that wrongly became empty instead of staying unset would
    // fail.
    EXPECT_EQ(prefs.GetTivos()[0].*c.field, c.after)
        << c.before.value_or("(unset)") << " + " << c.offered.value_or("(unset)");
    // Holds for the rows where nothing was taken over as well: a merge marks the preferences dirty
    // whatever its outcome.
    EXPECT_TRUE(prefs.IsDirty());
  }
}

TEST_F(TervanePrefsTest, IdentitiesOfAnImplausibleFormAreRefused) {
  struct Case {
    std::string identity;
    bool plausible;
  };
  // The two rows of sevens fix the longest accepted identity at 64 characters. Space, comma,
  // equals sign, line break and bytes outside ASCII are refused.
  const Case cases[] = {
      {"652000190402ED6", true},
      {"tsn:A94000190402ED6", true},
      {"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}", true},
      {std::string(64, '7'), true},
      {std::string(65, '7'), false},
      {"a b", false},
      {"a,b", false},
      {"a\nb", false},
      {"a=b", false},
      {"caf\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TervanePrefs::IsPlausibleIdentity(c.identity), c.plausible) << c.identity;
    TervanePrefs prefs;
    prefs.LoadPreferences();
    TivoDevice fields = Den();
    fields.identity = c.identity;
    prefs.AddTivoDevice(*MakeDevice(fields));
    // A refused identity drops the whole record; it is not added with the identity left out.
    EXPECT_EQ(prefs.GetTivos().size(), c.plausible ? 1u : 0u) << c.identity;
  }
  // Kept out of the table because the two checks part ways here: the function refuses an empty
  // identity, while AddTivoDevice still takes a record that has one, as a MAK test further down
  // relies on.
  EXPECT_FALSE(TervanePrefs::IsPlausibleIdentity(""));  // a header, never a stored record
}

// The list stays at kMaxTivos: the least recently seen device goes first, a device the
// user gave a MAK only when every device has one; a re-seen device counts as new.
TEST_F(TervanePrefsTest, KnownDevicesAreCappedDroppingTheLeastRecentlySeen) {
  auto Numbered = [](size_t n) {
    TivoDevice fields;
    fields.identity = "tsn-" + std::to_string(n);
    return fields;
  };
  // Collected into a set so that comparisons ignore the order of the list.
  auto Identities = [](TervanePrefs& prefs) {
    std::set<std::string> identities;
    for (const auto& device : prefs.GetTivos()) identities.insert(device.identity.value_or(""));
    return identities;
  };
  TervanePrefs prefs;
  prefs.LoadPreferences();
  TivoDevice withMak = Numbered(0);
  withMak.mak = "1234567890";
  prefs.AddTivoDevice(*MakeDevice(withMak));
  // Together with tsn-0 this fills the list exactly. The limit is 100, so the known devices are
  // tsn-0 to tsn-99 and the numbers from 100 on are new.
  for (size_t n = 1; n < TervanePrefs::kMaxTivos; ++n) prefs.AddTivoDevice(*MakeDevice(Numbered(n)));
  ASSERT_EQ(prefs.GetTivos().size(), TervanePrefs::kMaxTivos);
  ASSERT_TRUE(prefs.SeeTivo("tsn-1").has_value());  // heard from again
  prefs.AddTivoDevice(*MakeDevice(Numbered(2)));    // a beacon merges into the known record

  // Each of these three adds must push one device out. tsn-0 is the oldest but has a MAK, and
  // tsn-1 and tsn-2 were just heard from, so tsn-3, tsn-4 and tsn-5 go.
  for (size_t n = 100; n < 103; ++n) prefs.AddTivoDevice(*MakeDevice(Numbered(n)));
  std::set<std::string> kept = Identities(prefs);
  EXPECT_EQ(kept.size(), TervanePrefs::kMaxTivos);
  for (const char* stays : {"tsn-0", "tsn-1", "tsn-2", "tsn-100", "tsn-102"})
    EXPECT_TRUE(kept.contains(stays)) << stays;
  for (const char* goes : {"tsn-3", "tsn-4", "tsn-5"}) EXPECT_FALSE(kept.contains(goes)) << goes;
  EXPECT_EQ(prefs.GetTivos().front().identity, "tsn-0");  // the survivors keep their order

  // A flood of new identities is bounded, and the saved file loads back in full.
  for (size_t n = 1000; n < 20000; ++n) prefs.AddNewTivoDevice(Numbered(n));
  EXPECT_EQ(prefs.GetTivos().size(), TervanePrefs::kMaxTivos);
  // Still there after 19,000 further identities, because there was always a device without a MAK
  // to drop first.
  EXPECT_TRUE(Identities(prefs).contains("tsn-0"));
  prefs.SavePreferences();
  TervanePrefs reloaded;
  reloaded.LoadPreferences();
  EXPECT_EQ(Identities(reloaded), Identities(prefs));
}

// A file left by an older version with more devices than the limit loads the last ones.
TEST_F(TervanePrefsTest, AnOverlongStoredListIsCutToTheNewestEntries) {
  Json entries = Json::array();
  // Seven texts per entry, in the order in which devices are saved, with the last one, the MAK,
  // empty.
  for (int n = 0; n < 150; ++n) entries.push_back({"10.0.0.1", "1", "tsn-" + std::to_string(n), "Box", "", "", ""});
  Seed(Json({{"TivoDevices", entries}}).dump());
  TervanePrefs prefs;
  prefs.LoadPreferences();
  ASSERT_EQ(prefs.GetTivos().size(), TervanePrefs::kMaxTivos);
  // 150 entries against a limit of 100: the first 50, tsn-0 to tsn-49, are dropped and the order
  // of the rest stays.
  EXPECT_EQ(prefs.GetTivos().front().identity, "tsn-50");
  EXPECT_EQ(prefs.GetTivos().back().identity, "tsn-149");
  // Unlike a skipped setting, a shortened list counts as a change, so the next save also shortens
  // the file.
  EXPECT_TRUE(prefs.IsDirty());
}

TEST_F(TervanePrefsTest, AnIdenticalRecordChangesNothingButMarksDirty) {
  TervanePrefs prefs;
  prefs.LoadPreferences();
  prefs.AddTivoDevice(*MakeDevice(Den()));
  prefs.SetDirty(false);
  prefs.AddTivoDevice(*MakeDevice(Den()));
  ASSERT_EQ(prefs.GetTivos().size(), 1u);
  EXPECT_EQ(prefs.GetTivos()[0].address, "10.0.0.5");
  // The store does not check whether the merge altered anything, so hearing from a known device is
  // enough to cause a write at the next save.
  EXPECT_TRUE(prefs.IsDirty());
}

TEST_F(TervanePrefsTest, ANewIdentityAppendsTheRecordItself) {
  TervanePrefs prefs;
  prefs.LoadPreferences();
  TivoDeviceRef first = MakeDevice(Den());
  TivoDevice otherFields = Den();
  // The identity is the only difference, so matching on address or name would wrongly merge the
  // two records.
  otherFields.identity = "6480009999999";
  TivoDeviceRef second = MakeDevice(otherFields);
  prefs.AddTivoDevice(*first);
  prefs.SetDirty(false);
  prefs.AddTivoDevice(*second);
  ASSERT_EQ(prefs.GetTivos().size(), 2u);
  EXPECT_EQ(prefs.GetTivos()[0].identity, first->identity);
  EXPECT_EQ(prefs.GetTivos()[1].identity, second->identity);
  EXPECT_TRUE(prefs.IsDirty());
}

TEST_F(TervanePrefsTest, AnUnsetIdentityAlwaysAppends) {
  TervanePrefs prefs;
  prefs.LoadPreferences();
  TivoDevice anonymous = Den();
  // Two unset optionals compare equal in C++, so the search for a known device must treat a
  // missing identity as matching nothing; otherwise the second anonymous record would merge into
  // the first.
  anonymous.identity = std::nullopt;
  TivoDeviceRef a = MakeDevice(anonymous);
  TivoDeviceRef b = MakeDevice(anonymous);
  prefs.AddTivoDevice(*a);
  prefs.AddTivoDevice(*b);
  prefs.AddTivoDevice(*MakeDevice(Den()));
  TivoDevice identified = Den();
  identified.address = "10.0.0.77";
  prefs.AddTivoDevice(*MakeDevice(identified));  // merges with the identified one only
  // Four adds give three records: the two anonymous ones and the identified one, whose address the
  // last add updated.
  ASSERT_EQ(prefs.GetTivos().size(), 3u);
  EXPECT_FALSE(prefs.GetTivos()[0].identity.has_value());
  EXPECT_FALSE(prefs.GetTivos()[1].identity.has_value());
  EXPECT_EQ(prefs.GetTivos()[0].address, "10.0.0.5");
  EXPECT_EQ(prefs.GetTivos()[1].address, "10.0.0.5");
  EXPECT_EQ(prefs.GetTivos()[2].address, "10.0.0.77");
}

TEST_F(TervanePrefsTest, WhenSeveralMatchTheLastOneIsUpdated) {
  Seed(R"({"TivoDevices": [["10.0.0.1", "1", "tsn", "First", "p", "s", ""],
                            ["10.0.0.2", "1", "tsn", "Second", "p", "s", ""],
                            ["10.0.0.3", "1", "other", "Third", "p", "s", ""]]})");
  TervanePrefs prefs;
  prefs.LoadPreferences();
  ASSERT_EQ(prefs.GetTivos().size(), 3u);  // no duplicate check on load
  // Two stored records share this identity. The later one, at index 1, takes the new address and
  // the earlier one is left as it was.
  prefs.AddTivoDevice(*MakeDevice({{&TivoDevice::address, "10.0.0.9"}, {&TivoDevice::identity, "tsn"}}));
  ASSERT_EQ(prefs.GetTivos().size(), 3u);
  EXPECT_EQ(prefs.GetTivos()[0].address, "10.0.0.1");
  EXPECT_EQ(prefs.GetTivos()[1].address, "10.0.0.9");
  EXPECT_EQ(prefs.GetTivos()[2].address, "10.0.0.3");
}

TEST_F(TervanePrefsTest, DevicesAreSavedInOrderAndUnsetFieldsComeBackEmpty) {
  {
    TervanePrefs prefs;
    prefs.LoadPreferences();
    prefs.AddTivoDevice(*MakeDevice(Den()));
    prefs.AddTivoDevice(*MakeDevice({{&TivoDevice::address, "10.0.0.6"}, {&TivoDevice::identity, "tsn-2"}}));
    prefs.SavePreferences();
  }
  EXPECT_TRUE(log.Has(Level::Debug, "saving tivo Den"));
  EXPECT_TRUE(log.Has(Level::Debug, "saving tivo "));
  EXPECT_EQ(StoredKeys().back(), "TivoDevices");
  // An entry is read by position, so unset fields are written as empty strings to keep the later
  // ones in their places. Only the address and identity of the second device were ever set.
  EXPECT_EQ(Stored()["TivoDevices"].dump(), R"([["10.0.0.5","11.0k-01-2-648","6480001234567","Den","tcd/Series3",)"
                                            R"("TiVoMediaServer:80/http",""],["10.0.0.6","","tsn-2","","","",""]])");

  TervanePrefs reloaded;
  reloaded.LoadPreferences();
  ASSERT_EQ(reloaded.GetTivos().size(), 2u);
  const TivoDevice den = reloaded.GetTivos()[0];
  EXPECT_EQ(den.machine_name, "Den");
  EXPECT_EQ(den.services, "TiVoMediaServer:80/http");
  const TivoDevice second = reloaded.GetTivos()[1];
  EXPECT_EQ(second.address, "10.0.0.6");
  EXPECT_EQ(second.swversion, std::optional<std::string>(""));
  EXPECT_EQ(second.machine_name, std::optional<std::string>(""));
  EXPECT_EQ(second.platform, std::optional<std::string>(""));
  // The MAK is the exception among the empty fields: an empty one in the file means that none is
  // stored here, so it comes back unset and not as an empty string.
  EXPECT_FALSE(second.mak.has_value());
  EXPECT_TRUE(log.Has(Level::Debug, "Loadng TivoDevice = Den"));
  EXPECT_TRUE(log.Has(Level::Debug, "Loadng TivoDevice = "));
  // The list is logged by device name only and not through the generic line, which prints a
  // setting's value.
  EXPECT_FALSE(log.Contains("Loaded pref: TivoDevices"));
}

TEST_F(TervanePrefsTest, ShortEntriesLeaveTheMissingFieldsUnsetAndLongOnesAreCut) {
  // An entry of two texts, an empty one and one of eight. Even the empty entry becomes a device,
  // with nothing set; in the long one "f" at index 5 is the services field and the eighth text is
  // ignored.
  Seed(R"({"TivoDevices": [["10.0.0.1", "11.0"], [],
                            ["a", "b", "c", "d", "e", "f", "", "extra"]]})");
  TervanePrefs prefs;
  prefs.LoadPreferences();
  ASSERT_EQ(prefs.GetTivos().size(), 3u);
  const TivoDevice shortOne = prefs.GetTivos()[0];
  EXPECT_EQ(shortOne.address, "10.0.0.1");
  EXPECT_EQ(shortOne.swversion, "11.0");
  EXPECT_FALSE(shortOne.identity.has_value());
  EXPECT_FALSE(shortOne.machine_name.has_value());
  EXPECT_FALSE(shortOne.services.has_value());
  EXPECT_FALSE(shortOne.mak.has_value());
  EXPECT_FALSE(prefs.GetTivos()[1].address.has_value());
  EXPECT_EQ(prefs.GetTivos()[2].services, "f");
  EXPECT_FALSE(prefs.GetTivos()[2].mak.has_value());
}

TEST_F(TervanePrefsTest, AnEmptyDeviceListLeavesTheStoredValueAlone) {
  // None of these yields a device: plain text, an entry with a number in it, and an object in
  // place of an array.
  const char* cases[] = {R"("not a list")", R"([["10.0.0.5", 7]])", R"({"a": ["b"]})"};
  for (const char* devices : cases) {
    Seed(std::string(R"({"Name": "Old", "TivoDevices": )") + devices + "}");
    TervanePrefs prefs;
    prefs.LoadPreferences();
    ASSERT_TRUE(prefs.GetTivos().empty()) << devices;
    prefs.SetName("New");
    prefs.SavePreferences();
    EXPECT_EQ(Stored()["Name"], "New");
    // With no device in memory the save leaves this key as it is. Writing an empty list instead
    // would destroy data that the loader could not read.
    EXPECT_EQ(Stored()["TivoDevices"], Json::parse(devices)) << devices;
  }
}

TEST_F(TervanePrefsTest, DefaultSettingsRestoresTheSettingsAndKeepsTheDevices) {
  Seed(R"({"Name": "Custom", "Network.Broadcast": "127.255.255.255", "Network.Port": "1234",
           "Photos.Container": "P", "Photos.JPEGQuality": "0.900000", "Music.Container": "M",
           "AutoStart": "true",
           "TivoDevices": [["10.0.0.5", "11", "tsn", "Den", "p", "s", ""]]})");
  TervanePrefs prefs;
  prefs.LoadPreferences();
  // A copy taken before the reset, for comparison afterwards. at() throws if loading gave no
  // device, where the index operator would be undefined.
  const TivoDevice den = prefs.GetTivos().at(0);
  std::string guid = prefs.GetGUID();
  prefs.SetName("Changed in Settings");
  AgePrefsFile();
  FileId before = PrefsFileId();

  // The reset discards both the values from the file and the unsaved name, and builds the
  // container titles anew from the phone's name.
  prefs.DefaultSettings();
  EXPECT_EQ(prefs.GetName(), kEightBitName);
  EXPECT_EQ(prefs.GetPhotosContainer(), "Photos on " + kEightBitName);
  EXPECT_EQ(prefs.GetMusicContainer(), "Music on " + kEightBitName);
  EXPECT_EQ(prefs.GetNetworkBroadcast(), "255.255.255.255");
  EXPECT_EQ(prefs.GetNetworkPort(), "9032");
  EXPECT_EQ(prefs.GetPhotosJPEGQuality(), "0.5");
  EXPECT_FALSE(prefs.GetAutoStart());
  EXPECT_EQ(prefs.GetGUID(), guid);
  ASSERT_EQ(prefs.GetTivos().size(), 1u);
  EXPECT_EQ(prefs.GetTivos()[0].identity, den.identity);
  EXPECT_EQ(prefs.GetTivos()[0].machine_name, den.machine_name);
  EXPECT_EQ(prefs.GetTivos()[0].address, den.address);
  EXPECT_TRUE(prefs.IsDirty());
  EXPECT_EQ(PrefsFileId().inode, before.inode);  // nothing written until the save
  EXPECT_EQ(PrefsFileId().contents, before.contents);

  prefs.SavePreferences();
  Json stored = Stored();
  EXPECT_EQ(stored["Name"], kEightBitName);
  EXPECT_EQ(stored["Network.Port"], "9032");
  EXPECT_EQ(stored["AutoStart"], "false");
  EXPECT_EQ(stored["TivoDevices"][0][3], "Den");
}

TEST_F(TervanePrefsTest, DefaultSettingsMarksDirtyEvenWithoutChanges) {
  TervanePrefs prefs;
  prefs.LoadPreferences();
  ASSERT_FALSE(prefs.IsDirty());
  // The values are the same as before, yet the flag goes up, unlike in LoadPreferences, which also
  // sets defaults but leaves the flag clear.
  prefs.DefaultSettings();
  EXPECT_TRUE(prefs.IsDirty());
}

// ---- a damaged store -----------------------------------------------------------------

TEST_F(TervanePrefsTest, ACorruptFileIsMovedAsideAndTheDefaultsAreUsed) {
  // Cut off inside a key, so the text as a whole does not parse. The name before the cut is
  // readable, but it must not be picked up.
  const std::string damaged = R"({"Name": "Half written", "Network.Po)";
  Seed(damaged);
  // The moved file's suffix is the time in seconds, so the clock has to stand still for its name
  // to be predictable.
  os::SetFixedTime(1750000000);
  TervanePrefs prefs;
  prefs.LoadPreferences();

  std::string moved = PrefsFile() + ".corrupt-1750000000";
  EXPECT_EQ(ReadHostFile(moved), damaged);
  // The message gives both paths as the device sees them, while the moved file itself is read
  // through the host path.
  EXPECT_TRUE(log.Has(Level::Error, std::string(kPrefsPath) + " is not a readable store; moved it to " + kPrefsPath +
                                        ".corrupt-1750000000"));
  EXPECT_TRUE(log.Has(Level::Info, "Could not load app preferences, building new one"));
  EXPECT_EQ(prefs.GetName(), kEightBitName);
  // After the move the load carries on as on a first run and writes a fresh file with the default
  // name and the usual seven keys.
  EXPECT_EQ(Stored()["Name"], kEightBitName);
  EXPECT_EQ(StoredKeys().size(), 7u);
}

// ---- the MAK -------------------------------------------------------------------------

TEST_F(TervanePrefsTest, TheMakGoesToTheCredentialStoreAndNowhereElse) {
  const std::string mak = "8765432109";
  {
    TervanePrefs prefs;
    prefs.LoadPreferences();
    TivoDevice den = Den();
    den.mak = mak;
    prefs.AddTivoDevice(*MakeDevice(den));
    prefs.SavePreferences();
  }
  std::string prefsText = ReadHostFile(PrefsFile());
  // Searches the whole text of the file, so the secret would be found under any key, not only in
  // the device's entry.
  EXPECT_EQ(prefsText.find(mak), std::string::npos);
  EXPECT_EQ(Stored()["TivoDevices"][0][6], "");
  // The credential file maps a device's identity to its MAK, so the identity is what joins the two
  // again on loading. Plain json is used because the order of keys does not matter here.
  EXPECT_EQ(nlohmann::json::parse(ReadHostFile(KeychainFile())),
            nlohmann::json::parse(R"({"6480001234567": "8765432109"})"));
  EXPECT_EQ(ModeOf(PrefsFile()), 0600u);
  EXPECT_EQ(ModeOf(KeychainFile()), 0600u);
  // The folder is closed to other users as well, not just the file inside it.
  EXPECT_EQ(ModeOf(root.HostPathOf(kKeychainFolder)), 0700u);

  TervanePrefs reloaded;
  reloaded.LoadPreferences();
  ASSERT_EQ(reloaded.GetTivos().size(), 1u);
  EXPECT_EQ(reloaded.GetTivos()[0].mak, mak);
  reloaded.SetDirty(true);
  // This object got its MAK from the credential store, so a second save shows that a loaded secret
  // does not slip into the preferences either.
  reloaded.SavePreferences();
  EXPECT_EQ(ReadHostFile(PrefsFile()).find(mak), std::string::npos);

  // Without any captured lines the next check would pass without proving anything.
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_FALSE(log.Contains(mak));
}

TEST_F(TervanePrefsTest, AMakLeftInTheEntryIsReadAndMovedToTheCredentialStoreOnSave) {
  Seed(R"({"TivoDevices": [["10.0.0.5", "11", "tsn-1", "Den", "p", "s", "5551234567"]]})");
  // A different secret under the same identity, so that the test can tell which of the two sources
  // is used.
  os::Credentials("com.marrowfen.Tervane").Store("tsn-1", "0000000000");
  TervanePrefs prefs;
  prefs.LoadPreferences();
  ASSERT_EQ(prefs.GetTivos().size(), 1u);
  EXPECT_EQ(prefs.GetTivos()[0].mak, "5551234567");  // the entry's own MAK wins
  // Marked changed, so the save at exit takes the secret out of the preferences file.
  EXPECT_TRUE(prefs.IsDirty());

  prefs.SavePreferences();
  EXPECT_EQ(ReadHostFile(PrefsFile()).find("5551234567"), std::string::npos);
  EXPECT_EQ(Stored()["TivoDevices"][0][6], "");
  // The save replaced the older secret, so both sources agree from now on.
  EXPECT_EQ(os::Credentials("com.marrowfen.Tervane").Find("tsn-1"), "5551234567");

  TervanePrefs reloaded;
  reloaded.LoadPreferences();
  EXPECT_EQ(reloaded.GetTivos().at(0).mak, "5551234567");
  EXPECT_FALSE(log.Contains("5551234567"));
}

TEST_F(TervanePrefsTest, AnEmptyMakRemovesTheStoredSecretAndAnUnsetOneKeepsIt) {
  // A separate object from the one TervanePrefs uses; the checks after the save expect it to see
  // what was written there.
  os::Credentials keys("com.marrowfen.Tervane");
  keys.Store("tsn-1", "1111111111");
  keys.Store("tsn-2", "2222222222");
  Seed(R"({"TivoDevices": [["10.0.0.5", "11", "tsn-1", "Den", "p", "s", ""]]})");
  TervanePrefs prefs;
  prefs.LoadPreferences();
  ASSERT_EQ(prefs.GetTivos().size(), 1u);
  EXPECT_EQ(prefs.GetTivos()[0].mak, "1111111111");
  // Clearing needs this call, because adding the device again with an empty MAK would leave the
  // known one in place.
  ASSERT_TRUE(prefs.SetTivoMak("tsn-1", ""));
  // A device whose MAK is unset leaves its stored secret alone.
  prefs.AddTivoDevice(*MakeDevice({{&TivoDevice::address, "10.0.0.6"}, {&TivoDevice::identity, "tsn-2"}}));
  prefs.SavePreferences();
  EXPECT_FALSE(keys.Find("tsn-1").has_value());
  EXPECT_EQ(keys.Find("tsn-2"), "2222222222");

  TervanePrefs reloaded;
  reloaded.LoadPreferences();
  ASSERT_EQ(reloaded.GetTivos().size(), 2u);
  EXPECT_FALSE(reloaded.GetTivos()[0].mak.has_value());
  // The device was added without a MAK, but its secret was still in the credential store and is
  // attached on loading.
  EXPECT_EQ(reloaded.GetTivos()[1].mak, "2222222222");
}

TEST_F(TervanePrefsTest, ADeviceWithoutIdentityKeepsItsMakInMemoryOnly) {
  const std::string mak = "4444444444";
  {
    TervanePrefs prefs;
    prefs.LoadPreferences();
    // Secrets are stored by identity, so there is no key to keep this one under. The second record
    // has an empty identity, which counts as none.
    prefs.AddTivoDevice(*MakeDevice(
        {{&TivoDevice::address, "10.0.0.8"}, {&TivoDevice::machine_name, "Guest"}, {&TivoDevice::mak, mak}}));
    prefs.AddTivoDevice(*MakeDevice({{&TivoDevice::address, "10.0.0.9"},
                                     {&TivoDevice::identity, ""},
                                     {&TivoDevice::machine_name, "Blank"},
                                     {&TivoDevice::mak, mak}}));
    prefs.SavePreferences();
    // Saving takes nothing away from the running object; the MAK is only missing after a reload.
    EXPECT_EQ(prefs.GetTivos().at(0).mak, mak);
  }
  EXPECT_EQ(ReadHostFile(PrefsFile()).find(mak), std::string::npos);
  EXPECT_EQ(ReadHostFile(KeychainFile()).find(mak), std::string::npos);
  TervanePrefs reloaded;
  reloaded.LoadPreferences();
  ASSERT_EQ(reloaded.GetTivos().size(), 2u);
  // The unset identity was written as an empty string, so after loading the two records can no
  // longer be told apart by it.
  EXPECT_EQ(reloaded.GetTivos()[0].identity, std::optional<std::string>(""));
  EXPECT_FALSE(reloaded.GetTivos()[0].mak.has_value());
  EXPECT_FALSE(reloaded.GetTivos()[1].mak.has_value());
  EXPECT_FALSE(log.Contains(mak));
}

// ---- concurrency ---------------------------------------------------------------------

TEST_F(TervanePrefsTest, ConcurrentAddsAndWalksKeepEveryDevice) {
  TervanePrefs prefs;
  prefs.LoadPreferences();
  constexpr int kThreads = 4;
  // 100 devices over 4 threads make 25 each. The total just reaches the limit, so no device is
  // dropped and a smaller count at the end means a lost add.
  constexpr int kEach = static_cast<int>(TervanePrefs::kMaxTivos) / kThreads;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&prefs, t] {
      for (int i = 0; i < kEach; ++i) {
        // Thread and round together make each identity unique, for example 2-17, so no add turns
        // into a merge.
        std::string id = std::to_string(t) + "-" + std::to_string(i);
        prefs.AddTivoDevice(*MakeDevice({{&TivoDevice::identity, id}, {&TivoDevice::machine_name, id}}));
        // The walk goes over a list of its own while other threads keep adding. Every record is
        // added with a name, so one without would be a record seen half written.
        const std::vector<TivoDevice> tivos = prefs.GetTivos();
        size_t named = 0;
        for (const auto& device : tivos) named += device.machine_name ? 1 : 0;
        EXPECT_EQ(named, tivos.size());
      }
    });
  }
  // The threads refer to prefs and must be finished before the count is taken and the object goes
  // away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(prefs.GetTivos().size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
