// The application object's launch with a screen: the four-tab shell in its order, with its
// tab items and bars, built on the main loop. (The test program has a network namespace
// of its own, so the screen's port is its alone.)
#include <gtest/gtest.h>

#include "app/Tervane.h"
#include "kit/Application.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"
#include "tests/ui/MainLoop.h"

using ui_test::Eventually;
using ui_test::OnMain;

namespace {

// The variable exists for its initializer, which registers the environment before main runs the
// tests. GoogleTest owns the object and deletes it.
const auto* const mainLoop = ::testing::AddGlobalTestEnvironment(new ui_test::MainLoopEnvironment);

// The lambda writes a local by reference, so this relies on OnMain returning only after it has
// run; the same holds for Send.
nlohmann::json Snapshot() {
  nlohmann::json state;
  OnMain([&] { state = kit::Application::Shared().Snapshot(); });
  return state;
}

bool Send(const nlohmann::json& event) {
  bool handled = false;
  OnMain([&] { handled = kit::Application::Shared().HandleEvent(event); });
  return handled;
}

TEST(TervaneWiringTest, FourTabsInOrderWithTheShareTabSelected) {
  testing_support::TempDeviceRoot root;
  testing_support::LogCapture log;
  // The application object lives for the process, as in the product.
  static Tervane* application = new Tervane(false, std::string("127.0.0.1:9033"));
  OnMain([] { application->applicationDidFinishLaunching(); });
  ASSERT_TRUE(Eventually([&] { return log.Contains("Tervane ready"); }));

  nlohmann::json state = Snapshot();
  nlohmann::json items = state["tabBar"]["items"];
  ASSERT_EQ(items.size(), 4u);
  const char* titles[] = {"Share", "Devices", "Transfers", "Settings"};
  const char* images[] = {"tivo.png", "wifi.png", "transfers.png", "settings-icon.png"};
  const int tags[] = {0, 2, 3, 1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(items[i]["title"], titles[i]);
    EXPECT_EQ(items[i]["image"], images[i]);
    EXPECT_EQ(items[i]["tag"], tags[i]);
  }
  EXPECT_EQ(state["tabBar"]["selected"], 0);
  EXPECT_EQ(state["navigationBar"]["title"], "Share");
  EXPECT_EQ(state["navigationBar"]["left"]["title"], "Start Service");
  EXPECT_TRUE(log.Has(os::Level::Debug, "Tervane, applicationDidFinishLaunching.."));

  const char* barTitles[] = {"Share", "Devices", "Transfers", "Settings"};
  for (int tab : {1, 2, 3, 0}) {
    ASSERT_TRUE(Send({{"type", "tab"}, {"index", tab}}));
    state = Snapshot();
    EXPECT_EQ(state["navigationBar"]["title"], barTitles[tab]);
    EXPECT_EQ(state["content"]["frame"][1], 64);
  }
}

}  // namespace
