// The keyboard-avoidance arithmetic, the busy overlay and the Transfers screen before it has
// anything to list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/ui/ScreenFixture.h"
#include "ui/CustomSpinningGearView.h"
#include "ui/KeyboardAvoidance.h"
#include "ui/TransfersViewController.h"

using kit::InterfaceOrientation;
using ui_test::OnMain;

namespace {

// The distance is the keyboard height times the share of the band that lies above the field's
// midline, held between 0 and 1 and rounded down. The band runs from 20% to 80% of the view's
// height, and the heights expected are 216 in portrait and 140 in landscape. A field at y 225 and
// 30 high has its midline at 240, and (240 − 96) / 288 is one half, giving 108 or 70.
TEST(KeyboardAvoidanceTest, TheMidlineBandGivesTheDistance) {
  const kit::Rect view{0, 0, 320, 480};  // band from 96 to 384
  struct Case {
    kit::Rect field;
    InterfaceOrientation orientation;
    double distance;
  };
  const Case cases[] = {
      {{0, 40, 100, 30}, InterfaceOrientation::Portrait, 0},     // top fifth
      {{0, 81, 100, 30}, InterfaceOrientation::Portrait, 0},     // midline 96: the band's start
      {{0, 225, 100, 30}, InterfaceOrientation::Portrait, 108},  // midline 240: half way
      {{0, 225, 100, 30}, InterfaceOrientation::PortraitUpsideDown, 108},
      {{0, 225, 100, 30}, InterfaceOrientation::LandscapeLeft, 70},
      {{0, 200, 100, 30}, InterfaceOrientation::Portrait, 89},   // 216 × 119/288 = 89.25, rounded down
      {{0, 420, 100, 30}, InterfaceOrientation::Portrait, 216},  // bottom fifth: the whole keyboard
      {{0, 420, 100, 30}, InterfaceOrientation::LandscapeRight, 140},
  };
  for (const Case& c : cases) EXPECT_EQ(AnimatedDistance(c.field, view, c.orientation), c.distance) << c.field.y;
  // The band moves with the view's place in the window.
  EXPECT_EQ(AnimatedDistance({0, 289, 100, 30}, {0, 64, 320, 480}, InterfaceOrientation::Portrait), 108);
  // A view of no height has a band of no length, so there is nothing to divide by; the answer must
  // be 0.
  EXPECT_EQ(AnimatedDistance({0, 10, 100, 30}, {0, 0, 320, 0}, InterfaceOrientation::Portrait), 0);
}

// Walks the overlay through its life: built hidden, stopped before it was ever shown, then shown
// and stopped. Visibility and the indicator's animation must change together at each step.
TEST(BusyOverlayTest, BuiltHiddenShowsAndStops) {
  auto overlay = std::make_shared<CustomSpinningGearView>();
  overlay->initialize();
  EXPECT_EQ(overlay->frame(), (kit::Rect{65, 120, 190, 165}));
  EXPECT_EQ(overlay->backgroundColor(), kit::Color::Black());
  EXPECT_EQ(overlay->alpha(), 0.8);
  EXPECT_TRUE(overlay->isHidden());
  ASSERT_EQ(overlay->subviews().size(), 2u);
  // Compared by address, so this fixes both the identity and the order of the subviews. The
  // snapshot check further down relies on it when it takes child 0 as the label.
  EXPECT_EQ(overlay->subviews()[0].get(), &overlay->label());  // the label, then the indicator
  EXPECT_EQ(overlay->label().frame(), (kit::Rect{0, 80, 190, 90}));
  EXPECT_EQ(overlay->label().font(), kit::Font::BoldSystem(22));
  EXPECT_EQ(overlay->label().textColor(), kit::Color::White());
  EXPECT_EQ(overlay->label().numberOfLines(), 0);
  EXPECT_EQ(overlay->label().lineBreakMode(), kit::LineBreakMode::WordWrap);
  EXPECT_EQ(overlay->label().textAlignment(), kit::TextAlignment::Center);
  EXPECT_EQ(overlay->indicator().frame(), (kit::Rect{70, 40, 50, 50}));

  overlay->stop();  // never shown: stays hidden and still
  EXPECT_TRUE(overlay->isHidden());
  EXPECT_FALSE(overlay->indicator().isAnimating());

  // The line break must reach the snapshot unchanged.
  overlay->setText("Starting\nService");
  overlay->show();
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_TRUE(overlay->indicator().isAnimating());
  EXPECT_EQ(overlay->Snapshot()["children"][0]["text"], "Starting\nService");
  overlay->stop();
  EXPECT_TRUE(overlay->isHidden());
  EXPECT_FALSE(overlay->indicator().isAnimating());
}

// The screen is not presented in SetUp but by Build, so a test can first store the devices it
// wants the screen to find.
class TransfersScreenTest : public ui_test::ScreenTest {
 protected:
  // The rows' texts of the table, in order.
  std::vector<std::string> Texts() {
    // Collects depth first: a node's own text, then its children, then each table section's header
    // followed by its rows' cells.
    std::vector<std::string> texts;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
      if (node.contains("text") && node["text"].is_string()) texts.push_back(node["text"]);
      // The empty array as default lets a leaf without children pass through the loop, and the
      // same goes for nodes without sections.
      for (const auto& child : node.value("children", nlohmann::json::array())) walk(child);
      for (const auto& section : node.value("sections", nlohmann::json::array())) {
        if (section.contains("header") && section["header"].is_string()) texts.push_back(section["header"]);
        // The section is const, so operator[] cannot add a missing key: each section must carry
        // "rows" and each row a "cell".
        for (const auto& row : section["rows"]) walk(row["cell"]);
      }
    };
    walk(Snapshot()["content"]);
    return texts;
  }
  // The desk is built on a reference to the queue, so the queue is made first and released last.
  std::unique_ptr<TransferQueue> queue;
  std::unique_ptr<TransferDesk> desk;

  // Call it once, after the preferences are filled. The screen gets a plain pointer to the desk,
  // which the fixture therefore keeps until TearDown.
  void Build() {
    queue = std::make_unique<TransferQueue>(os::fs::Process(), std::string(os::fs::kTransfersFolder));
    desk = std::make_unique<TransferDesk>(prefs, *queue, os::fs::Process(), "/var/mobile/Library/Tervane/tivos.json");
    auto screen = std::make_shared<TransfersViewController>();
    screen->setTransferDesk(desk.get());
    Present(screen);
  }
  // The opposite order to SetUp and Build: the base fixture finishes while the desk that the
  // screen points to still exists, then the desk goes before the queue it refers to.
  void TearDown() override {
    ui_test::ScreenTest::TearDown();
    desk.reset();
    queue.reset();
  }
};

// No device is stored before Build, so both the list of TiVos and the list of transfers must
// explain why they are empty.
TEST_F(TransfersScreenTest, SaysWhatIsMissingBeforeAnyRecordingCanBeShown) {
  Build();
  std::vector<std::string> texts = Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "No TiVo is known yet: scan for them on the Devices tab."),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Nothing transferred yet: choose a recording of a TiVo below."),
            texts.end());
}

TEST_F(TransfersScreenTest, ATivoWithoutItsKeyAsksForIt) {
  TivoDevice tivo;
  tivo.identity = "TSN1";
  tivo.machine_name = "Den TiVo";
  tivo.platform = "tcd/Series5";
  tivo.address = "127.0.0.1";
  // Stored before Build and without a key, so the TiVo is known by name but its recordings cannot
  // be listed. The name and the hint must both appear.
  prefs.AddTivoDevice(tivo);
  Build();
  std::vector<std::string> texts = Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Den TiVo"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Enter its Media Access Key in its details on the Devices tab to see its recordings."),
            texts.end());
}

}  // namespace
