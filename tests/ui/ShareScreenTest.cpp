// The Share screen: its status page, buttons and overlay, and the start/stop flow with
// a real server on a free port.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "service/ServiceCore.h"
#include "tests/support/DiscoveryPeers.h"
#include "tests/ui/ScreenFixture.h"
#include "ui/ShareViewController.h"
#include "ui/SharingStatusPage.h"

using namespace std::chrono_literals;
using ui_test::Eventually;
using ui_test::OnMain;

namespace {

// The smallest status block: the headline alone, with no progress, failure or TiVo lines. Tests
// pass it through WithStatusLines to compare a whole page.
const std::string kSharingOff = "<div id=\"sharing-status\"><b>Sharing is off.</b><br></div>";

// Each test gets a presented Share screen over its own ServiceCore. The screen is handed plain
// pointers to the core and the preferences, so the fixture keeps both. Whatever touches the core's
// lifetime or reads the views directly goes through OnMain.
class ShareScreenTest : public ui_test::ScreenTest {
 protected:
  // Port "0" lets the system choose a free port, which is why tests read the real one back from
  // core->port(). The beacon is pointed at the test's own UDP listener, so a start can be observed
  // there. The core and preferences are set before Present, so the screen has both when it is
  // shown.
  void SetUp() override {
    ScreenTest::SetUp();
    prefs.SetNetworkPort("0");
    OnMain([&] {
      core = std::make_unique<ServiceCore>(prefs);
      core->beacon().setPort(listener.port());
    });
    screen->setServiceCore(core.get());
    screen->setTervanePrefs(&prefs);
    Present(screen);
  }
  // The core was built from prefs, so it goes first, on the main thread where it was made, and the
  // base fixture is torn down after it.
  void TearDown() override {
    OnMain([&] { core.reset(); });
    ScreenTest::TearDown();
  }

  nlohmann::json Bar() { return Snapshot()["navigationBar"]; }
  // The id comes from a fresh snapshot on each call, so a tap reaches whichever button stands on
  // that side now, even after the bar has changed.
  bool Tap(const char* side) { return Send({{"type", "barButton"}, {"id", Bar()[side]["id"]}}); }
  // The text is copied out on the main thread; a page that holds no HTML reads as an empty string.
  std::string Page() {
    std::string html;
    OnMain([&] { html = screen->statusPage().html().value_or(""); });
    return html;
  }
  // True needs both a visible overlay and a turning indicator, so a false result can mean that
  // just one of them is missing.
  bool OverlayShown() {
    bool shown = false;
    OnMain([&] { shown = !screen->overlay().isHidden() && screen->overlay().indicator().isAnimating(); });
    return shown;
  }

  discovery_test::UdpListener listener;
  std::unique_ptr<ServiceCore> core;
  std::shared_ptr<ShareViewController> screen = std::make_shared<ShareViewController>();
};

TEST_F(ShareScreenTest, AtLaunchTheInactivePageShowsAfterItHasLoaded) {
  nlohmann::json bar = Bar();
  EXPECT_EQ(bar["title"], "Share");
  EXPECT_EQ(bar["left"]["title"], "Start Service");
  EXPECT_EQ(bar["right"]["title"], "Disable Dim");
  nlohmann::json content = Snapshot()["content"];
  EXPECT_EQ(content["kind"], "scroll");
  EXPECT_EQ(content["background"], "rgba(0,0,0,1)");
  ASSERT_EQ(content["children"].size(), 2u);  // the page, then the overlay on top
  nlohmann::json page = content["children"][0];
  EXPECT_EQ(page["kind"], "web");
  EXPECT_EQ(page["frame"], nlohmann::json::array({20, 30, 280, 380}));
  // The expected page is built with WithStatusLines itself, so this checks which page and which
  // status were chosen. Where the lines go is checked in SharingStatusPageTest.
  EXPECT_EQ(page["html"], WithStatusLines(ShareViewController::kInactiveHTML, kSharingOff));
  // On a non-const json object, operator[] adds a missing key as null. Checking for null first
  // tells an absent field from a false one.
  EXPECT_FALSE(content["children"][1]["hidden"].is_null());
  EXPECT_TRUE(content["children"][1]["hidden"]);
  // The page is revealed later than the rest of the screen is built, so this polls instead of
  // checking once.
  EXPECT_TRUE(Eventually([&] { return !screen->statusPage().isHidden(); }));
}

TEST_F(ShareScreenTest, TheActivePageNamesBothContainersEscaped) {
  // The photos name comes first and the music name second. The "&" in the fixed menu text stays
  // bare, because only the two names are escaped.
  EXPECT_EQ(ShareViewController::ActiveHTML("Photos on den", "Music on den"),
            "<html><body bgcolor=\"black\"><font color=\"white\">The <b>Tervane</b> Service is active.<br/><br/>To "
            "view your <b>Photos</b> or <b>Music</b> on your TiVo, enter your TiVo Central menu, then choose: "
            "<br><br><b>&nbsp;Music, Photos, & Showcases</b><br>&nbsp;&nbsp;&gt;<i>Photos on den</i><br>"
            "&nbsp;&nbsp;&gt;<i>Music on den</i><br><br></font></body></html>");
  // Between them the two names hold the five characters that need escaping: <, >, & and the double
  // quote in the first, the apostrophe in the second.
  std::string escaped = ShareViewController::ActiveHTML("<b>Tom & \"Jo\"</b>", "It's");
  EXPECT_NE(escaped.find("&gt;<i>&lt;b&gt;Tom &amp; &quot;Jo&quot;&lt;/b&gt;</i>"), std::string::npos);
  EXPECT_NE(escaped.find("&gt;<i>It&#39;s</i>"), std::string::npos);
}

TEST_F(ShareScreenTest, StartShowsTheOverlayThenTheActivePageAndStopGoesBack) {
  std::string photos = prefs.GetPhotosContainer();
  // The old name was saved above because the active page is expected to show the container as it
  // was when the view was built, so this rename must not appear on it.
  prefs.SetPhotosContainer("Renamed after the view was built");
  ASSERT_TRUE(Tap("left"));
  EXPECT_TRUE(OverlayShown());  // at once, before the start is decided
  nlohmann::json overlay = Snapshot()["content"]["children"][1];
  EXPECT_EQ(overlay["children"][0]["text"], "Starting Service");
  // The title follows the finished start and not the tap, so it still reads as before while the
  // overlay is up.
  EXPECT_EQ(Bar()["left"]["title"], "Start Service");

  // The start completes on its own time, so the new title is waited for; the checks after it rely
  // on the start being over.
  ASSERT_TRUE(Eventually([&] { return Bar()["left"]["title"] == "Stop Service"; }));
  EXPECT_EQ(core->state(), ServiceState::kServing);
  EXPECT_FALSE(OverlayShown());
  // The page of the start, with how sharing is doing below it.
  const std::string active = ShareViewController::ActiveHTML(photos, prefs.GetMusicContainer());
  const std::string page = Page();
  // The status lines are placed before the closing tags, so those tags are cut off the expected
  // text and only what comes before them is compared.
  EXPECT_TRUE(page.starts_with(active.substr(0, active.size() - std::string("</font></body></html>").size()))) << page;
  // The full status line names this machine's addresses, which differ between hosts, so only its
  // fixed parts and the port actually bound are searched for.
  EXPECT_NE(page.find("<b>Sharing is on</b>"), std::string::npos) << page;
  EXPECT_NE(page.find(", port " + std::to_string(core->port()) + "."), std::string::npos);
  EXPECT_TRUE(listener.Receive().has_value());  // the start's beacon

  ASSERT_TRUE(Tap("right"));  // Disable Dim
  EXPECT_TRUE(Snapshot()["idleTimerDisabled"]);
  ASSERT_TRUE(Tap("left"));  // Stop Service
  // Read without waiting: the stop gives up the disabled idle timer at once, while the left
  // button's title changes back only later.
  EXPECT_FALSE(Snapshot()["idleTimerDisabled"]);
  EXPECT_EQ(Bar()["right"]["title"], "Enable Dim");  // unchanged by the stop
  ASSERT_TRUE(Eventually([&] { return Bar()["left"]["title"] == "Start Service"; }));
  EXPECT_EQ(core->state(), ServiceState::kStopped);
  EXPECT_EQ(Page(), WithStatusLines(ShareViewController::kInactiveHTML, kSharingOff));

  ASSERT_TRUE(Tap("right"));  // Enable Dim only restores the button
  EXPECT_EQ(Bar()["right"]["title"], "Disable Dim");
  EXPECT_FALSE(Snapshot()["idleTimerDisabled"]);
}

TEST_F(ShareScreenTest, AStartOnATakenPortShowsTheErrorAlert) {
  // This socket occupies a port for the whole test. The zeroed address means any interface and
  // port 0, so the system picks a free one, and getsockname reads it back in network byte order,
  // hence the ntohs calls.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof address;
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  // Replaces the "0" from SetUp. The core already exists by then, so the test also shows that the
  // port preference is read when the service starts.
  prefs.SetNetworkPort(std::to_string(ntohs(address.sin_port)));

  ASSERT_TRUE(Tap("left"));
  ASSERT_TRUE(Eventually([&] { return !kit::Application::Shared().alerts().empty(); }));
  nlohmann::json alert = FrontAlert();
  EXPECT_EQ(alert["title"], "Error");
  // The reason follows, in words.
  EXPECT_EQ(alert["message"], "An error occurred while attempting to start the service. Port " +
                                  std::to_string(ntohs(address.sin_port)) +
                                  " is already in use by another program: stop that program, or choose another port "
                                  "in Settings.");
  ASSERT_EQ(alert["buttons"].size(), 1u);
  EXPECT_EQ(alert["buttons"][0]["title"], "Continue");
  // A failed start must take the overlay down too, or it would stay over the page behind the
  // alert.
  EXPECT_FALSE(OverlayShown());
  EXPECT_TRUE(log.Contains("Error: An error occurred while attempting to start the service."));

  // Index 0 is the alert's single button. Dismissing the alert does not clear the failure: the
  // page keeps the reason in its status lines, below the inactive text.
  ASSERT_TRUE(Send({{"type", "alertButton"}, {"id", alert["id"]}, {"index", 0}}));
  EXPECT_EQ(Bar()["left"]["title"], "Start Service");
  EXPECT_EQ(Page(),
            WithStatusLines(ShareViewController::kInactiveHTML,
                            "<div id=\"sharing-status\"><b>Sharing is off.</b><br>Sharing could not start: Port " +
                                std::to_string(ntohs(address.sin_port)) +
                                " is already in use by another program: stop that program, or choose another port in "
                                "Settings.<br></div>"));
  close(holder);
}

}  // namespace
