// The transfers' JSON interface as scripts call it: each route's answer to malformed,
// unknown and refused requests, a transfer asked for and followed to its end, and a MAK
// that is never echoed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "os/fs/fs.h"
#include "prefs/TervanePrefs.h"
#include "service/TransferDesk.h"
#include "service/TransfersApi.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/FakeTivo.h"

using namespace std::chrono_literals;

namespace {

// The fake TiVo is started with this key, and the last test searches the answers for it.
constexpr const char* kMak = "1357924680";

// Calls the interface directly, with no HTTP server in between. The members' order matters: api
// refers to desk, desk to queue and prefs, and the desk's observer to mutex and changed, so each
// is declared after what it uses and destroyed before it.
class TransfersApiTest : public ::testing::Test {
 protected:
  // Called by each test rather than from SetUp, because the port is known only once the test has
  // its fake TiVo. The device is added without a MAK, which both tests count on.
  void Start(int port) {
    TivoDevice den;
    den.identity = "den";
    den.machine_name = "Den TiVo";
    den.platform = "tcd/Series5";
    den.address = "127.0.0.1";
    prefs.AddTivoDevice(den);
    queue = std::make_unique<TransferQueue>(os::fs::Process(), "/var/mobile/Media/Transfers");
    desk = std::make_unique<TransferDesk>(prefs, *queue, os::fs::Process(), "/var/mobile/Library/Tervane/tivos.json",
                                          port);
    api = std::make_unique<TransfersApi>(*desk);
    // Notifying under the mutex keeps a change from falling between a waiter's check and its
    // sleep, where the wake-up would be lost.
    desk->Observe([this] {
      std::lock_guard lock(mutex);
      changed.notify_all();
    });
  }
  // The query goes in as a map of its own; the path is passed without one.
  ApiAnswer Call(const std::string& method, const std::string& path, const std::string& body = "",
                 std::map<std::string, std::string> query = {}) {
    return api->Answer({method, path, std::move(query), body});
  }
  // parse throws on empty text, so an answer without a body, such as a 204, is compared as a
  // string instead.
  nlohmann::json Json(const ApiAnswer& answer) { return nlohmann::json::parse(answer.json); }

  testing_support::TempDeviceRoot root;
  std::mutex mutex;
  std::condition_variable changed;
  TervanePrefs prefs;
  std::unique_ptr<TransferQueue> queue;
  std::unique_ptr<TransferDesk> desk;
  std::unique_ptr<TransfersApi> api;
};

TEST_F(TransfersApiTest, EachRouteRefusesWhatItCannotDoWithTheReason) {
  Start(1);  // nothing listens there
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    int status;
  };
  // A malformed body gives 400, an unknown route or name in the path 404, and a well-formed
  // request that cannot be carried out 409. So the unknown TiVo kitchen is a 404 in a path but a
  // 409 when named in the body of a transfer. The rows share one desk, and none may set den's MAK,
  // or the row that relies on its absence would change.
  const Case cases[] = {
      {"GET", "/api", "", 404},
      {"GET", "/api/nothing", "", 404},
      {"DELETE", "/api/tivos", "", 404},
      {"GET", "/api/tivos/kitchen/recordings", "", 404},
      {"POST", "/api/tivos/kitchen/refresh", "{}", 404},
      {"PUT", "/api/tivos/den/mak", "[\"1\"]", 400},
      {"PUT", "/api/tivos/den/mak", "{\"mak\": 1234}", 400},
      {"PUT", "/api/tivos/den/mak", "{\"mak\": \"12 34\"}", 400},
      {"PUT", "/api/tivos/kitchen/mak", "{\"mak\": \"1234\"}", 404},
      {"DELETE", "/api/tivos/kitchen/certificate", "", 404},
      {"POST", "/api/transfers", "not json", 400},
      {"POST", "/api/transfers", "{\"tivo\": \"den\"}", 400},
      {"POST", "/api/transfers", "{\"tivo\": \"den\", \"id\": \"1\", \"format\": \"mpeg\"}", 400},
      {"POST", "/api/transfers", "{\"tivo\": \"den\", \"id\": \"1\"}", 409},  // no MAK yet
      {"POST", "/api/transfers", "{\"tivo\": \"kitchen\", \"id\": \"1\"}", 409},
      {"DELETE", "/api/transfers/7", "", 404},
      {"DELETE", "/api/transfers/x7", "", 404},
      {"POST", "/api/transfers/7/retry", "{}", 404},
      {"POST", "/api/rules", "{\"tivo\": \"den\"}", 400},
      {"POST", "/api/rules", "{\"tivo\": \"den\", \"id\": \"1\"}", 409},
      {"DELETE", "/api/rules/den/SH1", "", 404},
  };
  for (const Case& c : cases) {
    ApiAnswer answer = Call(c.method, c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << " " << c.body;
    nlohmann::json body = Json(answer);
    // contains comes first because get would throw on a missing error instead of failing the
    // check.
    EXPECT_TRUE(body.contains("error") && !body["error"].get<std::string>().empty()) << c.path;
  }
}

TEST_F(TransfersApiTest, ATransferIsAskedForAndFollowedToItsEnd) {
  // Two recordings of 250000 bytes each; the finished transfer must report the same size.
  testing_support::FakeTivo tivo(kMak, 2, 250000);
  Start(std::stoi(tivo.httpsPort()));
  nlohmann::json tivos = Json(Call("GET", "/api/tivos"));
  ASSERT_EQ(tivos.size(), 1u);
  EXPECT_EQ(tivos[0]["identity"], "den");
  EXPECT_EQ(tivos[0]["hasMak"], false);

  ApiAnswer set = Call("PUT", "/api/tivos/den/mak", std::string("{\"mak\": \"") + kMak + "\"}");
  EXPECT_EQ(set.status, 204);
  EXPECT_EQ(set.json, "");
  // refresh=1 has the list read from the TiVo for this answer, so the recordings can be checked
  // without waiting for the desk.
  nlohmann::json listed = Json(Call("GET", "/api/tivos/den/recordings", "", {{"refresh", "1"}}));
  ASSERT_EQ(listed["recordings"].size(), 2u) << listed.dump();
  EXPECT_EQ(listed["tivo"]["mak"], "works");
  EXPECT_EQ(listed["recordings"][1]["id"], "1");
  EXPECT_EQ(listed["recordings"][1]["title"], "Show 1");
  EXPECT_EQ(listed["recordings"][1]["captured"], "2023-11-14T23:13:20Z");
  EXPECT_EQ(listed["recordings"][1]["durationSeconds"], 1800);

  ApiAnswer added = Call("POST", "/api/transfers", R"({"tivo": "den", "id": "1", "format": "tivo"})");
  ASSERT_EQ(added.status, 201) << added.json;
  const uint64_t id = Json(added)["id"];
  nlohmann::json transfer;
  {
    std::unique_lock lock(mutex);
    // The check runs before the first sleep, so a transfer that is already done does not wait. The
    // result of the wait is not looked at: after 60 seconds transfer holds the last answer, and
    // the state check below fails and prints it.
    changed.wait_for(lock, 60s, [&] {
      transfer = Json(Call("GET", "/api/transfers"))[0];
      return transfer["state"] == "done";
    });
  }
  EXPECT_EQ(transfer["id"], id);
  EXPECT_EQ(transfer["state"], "done") << transfer.dump();
  EXPECT_EQ(transfer["bytes"], 250000);
  EXPECT_EQ(transfer["recording"], "1");
  EXPECT_EQ(transfer["path"], "/var/mobile/Media/Transfers/Show 1 - Part 1.TiVo");
  // A transfer that has ended is still known, so this is a 409, where a number never given out is
  // a 404.
  EXPECT_EQ(Call("DELETE", "/api/transfers/" + std::to_string(id)).status, 409);  // ended already

  // The raw text is searched, so the key would be found under whatever field it appeared.
  for (const char* path : {"/api/tivos", "/api/tivos/den/recordings", "/api/transfers"})
    EXPECT_EQ(Call("GET", path).json.find(kMak), std::string::npos) << path;
}

}  // namespace
