// The transfer desk against fake TiVos: a list read with the TiVo's key pinned and kept, a
// TiVo that shows another key refused until its key is forgotten, a wrong MAK told and a
// right one taken, series rules that bring each recording home once across restarts and
// without anyone asking, and a TiVo off this machine's networks never read unasked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "os/fs/fs.h"
#include "prefs/TervanePrefs.h"
#include "service/TransferDesk.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/FakeTivo.h"
#include "tests/support/LogCapture.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kMak = "2468013579";
const std::string kRecord = "/var/mobile/Library/Tervane/tivos.json";
const std::string kFolder = "/var/mobile/Media/Transfers";

TivoDevice Tivo(const std::string& identity, const std::string& address, const std::string& mak) {
  TivoDevice device;
  device.identity = identity;
  device.machine_name = identity + " TiVo";
  device.platform = "tcd/Series5";
  device.address = address;
  device.mak = mak;
  return device;
}

// A queue and a desk for one TiVo port, with a wait for what the desk tells.
struct Desk {
  Desk(TervanePrefs& prefs, int port)
      : queue(os::fs::Process(), kFolder, {1, 10ms}), desk(prefs, queue, os::fs::Process(), kRecord, port) {
    desk.Observe([this] {
      std::lock_guard lock(mutex);
      changed.notify_all();
    });
  }
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, done);
  }
  bool WaitForTransfersDone(size_t count) {
    return WaitFor([&] {
      std::vector<TransferStatus> all = desk.Transfers();
      return all.size() == count && std::all_of(all.begin(), all.end(), [](const TransferStatus& t) {
               return t.state == TransferState::kDone;
             });
    });
  }
  std::vector<std::string> Transferred() {
    std::vector<std::string> ids;
    for (const TransferStatus& t : desk.Transfers()) ids.push_back(t.recording);
    return ids;
  }
  TransferQueue queue;
  TransferDesk desk;
  std::mutex mutex;
  std::condition_variable changed;
};

int PortOf(const testing_support::FakeTivo& tivo) { return std::stoi(tivo.httpsPort()); }

// A folder for a fake TiVo's certificate, so that a TiVo started again shows the same one.
struct CertificateFolder {
  CertificateFolder() {
    char pattern[] = "/tmp/tervane-tivo-cert-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~CertificateFolder() { std::filesystem::remove_all(path); }
  // The wrapper gives the fake a --dir of its own; a later one wins.
  std::vector<std::string> Options() const { return {"--dir", path}; }
  std::string path;
};

TEST(TransferDeskTest, AKeyIsPinnedAtFirstSightAndAnotherRefusedUntilItIsForgotten) {
  testing_support::TempDeviceRoot root;
  testing_support::LogCapture log;
  TervanePrefs prefs;
  prefs.AddTivoDevice(Tivo("den", "127.0.0.1", kMak));
  {
    testing_support::FakeTivo tivo(kMak, 3, 1000);
    Desk desk(prefs, PortOf(tivo));
    std::optional<TivoRecordings> read = desk.desk.ReadNow("den");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tivo.error, "");
    EXPECT_EQ(read->recordings.size(), 3u);
    EXPECT_EQ(read->tivo.mak, MakCheck::kWorks);
    EXPECT_GT(read->tivo.readAt, 0);
  }
  std::optional<std::string> record = os::fs::ReadFile(kRecord, 1 << 20);
  ASSERT_TRUE(record);
  EXPECT_NE(record->find("\"den\": \"sha256//"), std::string::npos) << *record;

  // Another machine at the TiVo's address (a new certificate), after a restart.
  testing_support::FakeTivo impostor(kMak, 2, 1000);
  Desk desk(prefs, PortOf(impostor));
  std::optional<TivoRecordings> refused = desk.desk.ReadNow("den");
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->tivo.keyChanged);
  EXPECT_TRUE(refused->recordings.empty());
  EXPECT_NE(refused->tivo.error.find("another machine may be answering at 127.0.0.1"), std::string::npos)
      << refused->tivo.error;
  EXPECT_EQ(impostor.Requests(), 0u) << "nothing is asked of a server showing another key";
  EXPECT_TRUE(std::holds_alternative<std::string>(desk.desk.Transfer("den", "0", TransferFormat::kTivo)));

  ASSERT_TRUE(desk.desk.ForgetKey("den"));
  ASSERT_TRUE(desk.WaitFor([&] { return desk.desk.Recordings("den")->recordings.size() == 2; }));
  EXPECT_FALSE(desk.desk.Recordings("den")->tivo.keyChanged);
  EXPECT_FALSE(log.Contains(kMak));
}

TEST(TransferDeskTest, AWrongKeyIsToldAndTheRightOneIsTakenAndKept) {
  testing_support::TempDeviceRoot root;
  testing_support::LogCapture log;
  TervanePrefs prefs;
  prefs.AddTivoDevice(Tivo("den", "127.0.0.1", "1111111111"));
  testing_support::FakeTivo tivo(kMak, 2, 1000);
  Desk desk(prefs, PortOf(tivo));
  std::optional<TivoRecordings> wrong = desk.desk.ReadNow("den");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->tivo.mak, MakCheck::kRefused);
  EXPECT_NE(wrong->tivo.error.find("refused its Media Access Key"), std::string::npos) << wrong->tivo.error;

  for (const char* malformed : {"", "12ab", "123456789012345678901"}) EXPECT_FALSE(desk.desk.SetMak("den", malformed));
  EXPECT_FALSE(desk.desk.SetMak("kitchen", kMak));
  ASSERT_TRUE(desk.desk.SetMak("den", kMak));
  ASSERT_TRUE(desk.WaitFor([&] { return desk.desk.Recordings("den")->tivo.mak == MakCheck::kWorks; }));
  EXPECT_EQ(desk.desk.Recordings("den")->recordings.size(), 2u);
  // Kept at once, in the credential store and not in the settings file.
  TervanePrefs reloaded;
  reloaded.LoadPreferences();
  ASSERT_EQ(reloaded.GetTivos().size(), 1u);
  EXPECT_EQ(reloaded.GetTivos()[0].mak, kMak);
  EXPECT_EQ(testing_support::ReadHostFile(root.HostPathOf("/var/mobile/Library/Preferences/com.marrowfen.Tervane.json"))
                .find(kMak),
            std::string::npos);
  EXPECT_FALSE(log.Contains(kMak));

  tivo.Stop();
  std::optional<TivoRecordings> off = desk.desk.ReadNow("den");
  ASSERT_TRUE(off);
  EXPECT_EQ(off->tivo.error, "It cannot be reached at 127.0.0.1. Is it on?");
  EXPECT_EQ(off->recordings.size(), 2u) << "the list as last read stays, with the time it was read";
}

// The fake's recordings i and i+1 (i even) are one series.
TEST(TransferDeskTest, ASeriesRuleBringsEachRecordingOnceAndChecksByItself) {
  testing_support::TempDeviceRoot root;
  TervanePrefs prefs;
  prefs.AddTivoDevice(Tivo("den", "127.0.0.1", kMak));
  CertificateFolder certificate;
  {
    testing_support::FakeTivo tivo(kMak, 5, 2000, certificate.Options());
    Desk desk(prefs, PortOf(tivo));
    ASSERT_TRUE(desk.desk.ReadNow("den"));
    EXPECT_EQ(desk.desk.AddRule("den", "4", TransferFormat::kTivo),
              "");  // series SH000002, of which only 4 is recorded
    EXPECT_EQ(desk.desk.AddRule("den", "4", TransferFormat::kTivo), "");  // the same rule once
    EXPECT_NE(desk.desk.AddRule("den", "77", TransferFormat::kTivo), "");
    ASSERT_TRUE(desk.WaitForTransfersDone(1));
    EXPECT_EQ(desk.Transferred(), std::vector<std::string>{"4"});
    // Brought once, by hand or by the rule.
    ASSERT_TRUE(std::holds_alternative<uint64_t>(desk.desk.Transfer("den", "0", TransferFormat::kTivo)));
    ASSERT_TRUE(desk.WaitForTransfersDone(2));
  }
  // After a restart the TiVo has recorded 5, of the same series: the desk reads the list of
  // a TiVo with a rule by itself, and brings 5 home, and 4 not again.
  testing_support::FakeTivo tivo(kMak, 6, 2000, certificate.Options());
  Desk desk(prefs, PortOf(tivo));
  ASSERT_TRUE(desk.WaitForTransfersDone(1));
  EXPECT_EQ(desk.Transferred(), std::vector<std::string>{"5"});
  EXPECT_TRUE(os::fs::ReadFile(kFolder + "/Show 5 - Part 5.TiVo", 1 << 20));

  ASSERT_TRUE(desk.desk.RemoveRule("den", "SH000002"));
  EXPECT_FALSE(desk.desk.RemoveRule("den", "SH000002"));
  EXPECT_TRUE(desk.desk.Rules().empty());
}

TEST(TransferDeskTest, ATivoOffThisMachinesNetworksIsReadOnlyWhenAPersonAsks) {
  testing_support::TempDeviceRoot root;
  TervanePrefs prefs;
  // A forged beacon's address (a documentation network no interface here is on) first.
  prefs.AddTivoDevice(Tivo("far", "192.0.2.7", kMak));
  prefs.AddTivoDevice(Tivo("den", "127.0.0.1", kMak));
  DeskRecord record;
  record.rules = {{"far", "SH000000", "Show 0"}, {"den", "SH000000", "Show 0"}};
  ASSERT_TRUE(os::fs::MakeDirectories("/var/mobile/Library/Tervane", 0700));
  ASSERT_TRUE(os::fs::WriteFileAtomically(kRecord, DeskRecordText(record), 0600));
  testing_support::FakeTivo tivo(kMak, 1, 1000);
  Desk desk(prefs, PortOf(tivo));
  desk.desk.SetWatching(true);
  // The round at the start reads the TiVos with rules in turn, the far one first.
  ASSERT_TRUE(desk.WaitFor([&] { return desk.desk.Recordings("den")->tivo.readAt > 0; }));
  const TivoSummary far = desk.desk.Recordings("far")->tivo;
  EXPECT_EQ(far.readAt, 0);
  EXPECT_EQ(far.error, "") << "the far TiVo was contacted unasked";

  std::optional<TivoRecordings> asked = desk.desk.ReadNow("far");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->tivo.error, "It cannot be reached at 192.0.2.7. Is it on?");
}

TEST(DeskRecordTest, ReadsBackWhatItWroteAndLeavesOutWhatItCannotRead) {
  DeskRecord record;
  record.keys = {{"den", "sha256//abc="}};
  record.rules = {{"den", "SH1", "Show \"1\" \u00e9"}};
  record.brought = {"den|EP1|1700000000"};
  std::optional<DeskRecord> read = ParseDeskRecord(DeskRecordText(record));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->keys, record.keys);
  EXPECT_EQ(read->rules, record.rules);
  EXPECT_EQ(read->brought, record.brought);

  for (const char* other : {"", "[]", "{\"version\": 2}", "{\"version\": \"1\"}", "not json"})
    EXPECT_FALSE(ParseDeskRecord(other)) << other;
  std::optional<DeskRecord> partial = ParseDeskRecord(
      R"({"version": 1, "keys": {"den": 5, "kit": "sha256//k="}, "rules": [7, {"tivo": "den"}, {"tivo": "den",
         "series": "SH2", "title": 3}], "brought": [1, "x"]})");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->keys, (std::map<std::string, std::string>{{"kit", "sha256//k="}}));
  ASSERT_EQ(partial->rules.size(), 1u);
  EXPECT_EQ(partial->rules[0].series, "SH2");
  EXPECT_EQ(partial->rules[0].title, "");
  EXPECT_EQ(partial->brought, std::set<std::string>{"x"});
}

TEST(RecordingIdTest, TheTivosOwnNumberElseProgramAndCaptureDate) {
  struct Case {
    const char* url;
    const char* id;
  };
  const Case cases[] = {
      {"http://10.0.0.5:80/download/Show.TiVo?Container=%2FNowPlaying&id=1234", "1234"},
      {"http://10.0.0.5/download/Show.TiVo?id=77&Format=x", "77"},
      {"http://10.0.0.5/download/Show.TiVo?Container=%2FNowPlaying&programid=5", "EP9-6553f100"},
      {"http://10.0.0.5/download/Show.TiVo?id=12a", "EP9-6553f100"},
      {"", "EP9-6553f100"},
  };
  for (const Case& c : cases) {
    Recording recording;
    recording.contentUrl = c.url;
    recording.programId = "EP9";
    recording.captured = 1700000000;
    EXPECT_EQ(RecordingId(recording), c.id) << c.url;
  }
}

}  // namespace
