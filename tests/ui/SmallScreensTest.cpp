// The keyboard-avoidance arithmetic, the busy overlay and the Transfers screen.
#include <gtest/gtest.h>

#include "tests/ui/ScreenFixture.h"
#include "ui/CustomSpinningGearView.h"
#include "ui/KeyboardAvoidance.h"
#include "ui/TransfersViewController.h"

using kit::InterfaceOrientation;
using ui_test::OnMain;

namespace {

TEST(KeyboardAvoidanceTest, TheMidlineBandGivesTheDistance) {
  const kit::Rect view{0, 0, 320, 480};  // band from 96 to 384
  struct Case {
    kit::Rect field;
    InterfaceOrientation orientation;
    double distance;
  };
  // The field's midline decides. For y 200 and height 30 it is 215, which lies 119 into the band
  // of 288. Below the band the share of the keyboard is 0 and above it 1, with a full height of
  // 216 in portrait and 140 in landscape.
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
  // With no height the band has no length to divide by, and the distance must still come out as 0.
  EXPECT_EQ(AnimatedDistance({0, 10, 100, 30}, {0, 0, 320, 0}, InterfaceOrientation::Portrait), 0);
}

// Needs no screen fixture: the overlay is built by itself and called directly.
TEST(BusyOverlayTest, BuiltHiddenShowsAndStops) {
  auto overlay = std::make_shared<CustomSpinningGearView>();
  overlay->initialize();
  EXPECT_EQ(overlay->frame(), (kit::Rect{65, 120, 190, 165}));
  EXPECT_EQ(overlay->backgroundColor(), kit::Color::Black());
  EXPECT_EQ(overlay->alpha(), 0.8);
  EXPECT_TRUE(overlay->isHidden());
  ASSERT_EQ(overlay->subviews().size(), 2u);
  // The order matters to readers of the snapshot, which take the label's text from the first
  // child.
  EXPECT_EQ(overlay->subviews()[0].get(), &overlay->label());  // the label, then the indicator
  // The label starts at 80 and the indicator ends at 90, so they overlap by 10 points. The
  // indicator is centred across the overlay: 70 plus half of 50 is 95, half of 190.
  EXPECT_EQ(overlay->label().frame(), (kit::Rect{0, 80, 190, 90}));
  EXPECT_EQ(overlay->label().font(), kit::Font::BoldSystem(22));
  EXPECT_EQ(overlay->label().textColor(), kit::Color::White());
  // Zero means no limit on lines, which a text with a line break, as set below, relies on.
  EXPECT_EQ(overlay->label().numberOfLines(), 0);
  EXPECT_EQ(overlay->label().lineBreakMode(), kit::LineBreakMode::WordWrap);
  EXPECT_EQ(overlay->label().textAlignment(), kit::TextAlignment::Center);
  EXPECT_EQ(overlay->indicator().frame(), (kit::Rect{70, 40, 50, 50}));

  overlay->stop();  // never shown: stays hidden and still
  EXPECT_TRUE(overlay->isHidden());
  EXPECT_FALSE(overlay->indicator().isAnimating());

  overlay->setText("Starting\nService");
  overlay->show();
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_TRUE(overlay->indicator().isAnimating());
  EXPECT_EQ(overlay->Snapshot()["children"][0]["text"], "Starting\nService");
  // Stop has to undo both halves of show, hiding the view and halting the indicator.
  overlay->stop();
  EXPECT_TRUE(overlay->isHidden());
  EXPECT_FALSE(overlay->indicator().isAnimating());
}

// Adds nothing to the base; it gives the Transfers test a suite name of its own.
class TransfersScreenTest : public ui_test::ScreenTest {};

TEST_F(TransfersScreenTest, OnlyThePicture) {
  auto screen = std::make_shared<TransfersViewController>();
  Present(screen);
  nlohmann::json content = Snapshot()["content"];
  EXPECT_EQ(content["kind"], "image");
  EXPECT_EQ(content["image"], "transfers_coming_soon.png");
  EXPECT_EQ(content["imageSize"], nlohmann::json::array({320, 411}));
  EXPECT_TRUE(content["children"].empty());
  // The controller is asked on the main thread, as it belongs to the user interface.
  OnMain([&] {
    EXPECT_EQ(screen->title(), "Transfers");
    EXPECT_FALSE(screen->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
  });
}

}  // namespace
