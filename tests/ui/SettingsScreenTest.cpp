// The Settings screen: its rows, what they show, and which setting each edit stores.
#include <gtest/gtest.h>

#include "kit/Label.h"
#include "kit/Slider.h"
#include "kit/TextField.h"
#include "tests/ui/ScreenFixture.h"
#include "ui/AboutViewController.h"
#include "ui/HelpViewController.h"
#include "ui/SettingsViewController.h"

using ui_test::OnMain;

namespace {

using Tags = SettingsViewController;

class SettingsScreenTest : public ui_test::ScreenTest {
 protected:
  // The screen gets its preferences before Present, which builds the view and so may already draw
  // rows from them.
  void SetUp() override {
    ScreenTest::SetUp();
    screen->setTervanePrefs(&prefs);
    Present(screen);
  }

  kit::TableView& table() { return *screen->tableView(); }
  // Returns a shared pointer, so the cell stays alive for the test after the main loop has moved
  // on. It is null when the table has no cell there.
  kit::TableViewCellRef Cell(int section, int row) {
    kit::TableViewCellRef cell;
    OnMain([&] { cell = table().cellForRowAtIndexPath({section, row}); });
    return cell;
  }
  // The control with `tag` in the cell at (section, row), on screen.
  template <typename T>
  T* Control(int section, int row, int tag) {
    // Gives null when there is no cell, no view with the tag, or a view of another type, so
    // callers check one pointer for all three. The pointer does not own the control; the cell
    // does.
    auto cell = Cell(section, row);
    return cell ? dynamic_cast<T*>(cell->contentView().viewWithTag(tag)) : nullptr;
  }
  // Ends an edit of the field with `tag` at (section, row) with the Done key.
  bool TypeAndDone(int section, int row, int tag, const std::string& text) {
    // The chain stops at the first step that fails, so true means that the field was found and
    // both events were accepted.
    auto* field = Control<kit::TextField>(section, row, tag);
    return field && Send({{"type", "beginEditing"}, {"id", field->id()}}) &&
           Send({{"type", "return"}, {"id", field->id()}, {"text", text}});
  }

  std::shared_ptr<SettingsViewController> screen = std::make_shared<SettingsViewController>();
};

TEST_F(SettingsScreenTest, TitleButtonsSectionsAndHeights) {
  nlohmann::json state = Snapshot();
  EXPECT_EQ(state["navigationBar"]["title"], "Settings");
  EXPECT_EQ(state["navigationBar"]["left"]["title"], "Help");
  EXPECT_EQ(state["navigationBar"]["right"]["title"], "About");
  EXPECT_EQ(state["navigationBar"]["right"]["style"], "bordered");
  EXPECT_EQ(state["content"]["kind"], "table");
  EXPECT_EQ(state["content"]["style"], "grouped");

  OnMain([&] {
    // A failed ASSERT leaves only this lambda, not the test, which is enough to keep the loop from
    // asking for sections that are not there.
    ASSERT_EQ(table().numberOfSections(), 5);
    const int rows[] = {1, 2, 2, 2, 1};
    const std::optional<std::string> headers[] = {std::nullopt, "General", "Network", "Photos", "Music"};
    for (int s = 0; s < 5; ++s) {
      EXPECT_EQ(table().numberOfRowsInSection(s), rows[s]) << s;
      EXPECT_EQ(table().headerForSection(s), headers[s]) << s;
      // Each row is 50 high except (3, 1), the slider row, which is 75.
      for (int r = 0; r < rows[s]; ++r) EXPECT_EQ(table().heightForRow({s, r}), s == 3 && r == 1 ? 75 : 50);
    }
    // Both paths lie one past the end, the first by row and the second by section, and must give
    // null.
    EXPECT_EQ(screen->cellForRowAtIndexPath(table(), {1, 2}), nullptr);
    EXPECT_EQ(screen->cellForRowAtIndexPath(table(), {5, 0}), nullptr);
  });
  EXPECT_TRUE(log.Has(os::Level::Debug, "cellForRowAtIndexPath (3,1).."));
}

TEST_F(SettingsScreenTest, EachRowHasItsCaptionControlAndValue) {
  // One expected text row. A font of std::nullopt means that the field has none set, not that the
  // font goes unchecked.
  struct Row {
    int section, row;
    const char* identifier;
    const char* caption;
    kit::Rect captionFrame;
    int tag;
    kit::Rect fieldFrame;
    std::optional<kit::Font> font;
    bool enabled;
    kit::KeyboardType keyboard;
    std::string value;
  };
  // clang-format off
  const Row rows[] = {
      {1, 0, "GUIDCellIdentifier", "GUID:", {10, 5, 45, 30}, Tags::TAG_TF_GUID, {50, 13, 240, 30},
       kit::Font::System(11), false, kit::KeyboardType::Default, prefs.GetGUID()},
      {1, 1, "NameCellIdentifier", "Name:", {10, 5, 80, 30}, Tags::TAG_TF_NAME, {90, 13, 200, 30},
       kit::Font::System(12), true, kit::KeyboardType::Default, prefs.GetName()},
      {2, 0, "BcastCellIdentifier", "Broadcast: ", {10, 5, 100, 30}, Tags::TAG_TF_BROADCAST, {120, 10, 170, 30},
       std::nullopt, true, kit::KeyboardType::NumbersAndPunctuation, "127.255.255.255"},
      {2, 1, "PortCellIdentifier", "Port: ", {10, 5, 100, 30}, Tags::TAG_TF_PORT, {120, 10, 170, 30}, std::nullopt,
       true, kit::KeyboardType::NumbersAndPunctuation, "9032"},
      {3, 0, "PhotosContainerCellIdentifier", "Container: ", {10, 5, 100, 30}, Tags::TAG_TF_CONTAINER,
       {100, 14, 190, 30}, kit::Font::System(12), true, kit::KeyboardType::Default, prefs.GetPhotosContainer()},
      {4, 0, "MusicContainerCellIdentifier", "Container: ", {10, 5, 100, 30}, Tags::TAG_TF_MUSIC_CONTAINER,
       {100, 14, 190, 30}, kit::Font::System(12), true, kit::KeyboardType::Default, prefs.GetMusicContainer()},
  };  // clang-format on

  for (const Row& expected : rows) {
    // Names the row in the message of a failure, as all rows go through the same checks.
    SCOPED_TRACE(expected.identifier);
    auto cell = Cell(expected.section, expected.row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), expected.identifier);
    // The caption is taken by position, as the first subview, and the field by its tag, so both
    // the order and the tag matter to the screen's cells.
    ASSERT_EQ(cell->contentView().subviews().size(), 2u);
    auto* caption = dynamic_cast<kit::Label*>(cell->contentView().subviews()[0].get());
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(), expected.caption);
    EXPECT_EQ(caption->frame(), expected.captionFrame);
    // Only the GUID caption has a font of its own, size 12, while the field beside it uses 11.
    EXPECT_EQ(caption->font(), expected.tag == Tags::TAG_TF_GUID ? std::optional(kit::Font::System(12)) : std::nullopt);
    auto* field = dynamic_cast<kit::TextField*>(cell->contentView().viewWithTag(expected.tag));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->frame(), expected.fieldFrame);
    EXPECT_EQ(field->font(), expected.font);
    EXPECT_EQ(field->isEnabled(), expected.enabled);
    EXPECT_EQ(field->keyboardType(), expected.keyboard);
    EXPECT_EQ(field->text(), expected.value);
    // The GUID field is disabled, so its clear button and return key are left out of the check.
    if (expected.enabled) {
      EXPECT_EQ(field->clearButtonMode(), kit::ClearButtonMode::WhileEditing);
      EXPECT_EQ(field->returnKeyType(), kit::ReturnKeyType::Done);
    }
  }

  // The slider row holds no text field, so it is checked apart from the table above.
  auto* slider = Control<kit::Slider>(3, 1, Tags::TAG_SLIDER_JPEG);
  ASSERT_TRUE(slider);
  EXPECT_EQ(slider->frame(), (kit::Rect{10, 40, 270, 25}));
  // Floats are compared with a small tolerance, since the value may come from a decimal text.
  EXPECT_FLOAT_EQ(slider->value(), 0.5F);
  EXPECT_TRUE(slider->isContinuous());
  EXPECT_FLOAT_EQ(slider->maximumValue(), 1.0F);

  // The reset row is checked through its snapshot, where the button is the only child.
  auto reset = Cell(0, 0);
  ASSERT_TRUE(reset);
  nlohmann::json resetNode = reset->Snapshot();
  EXPECT_TRUE(resetNode["clearBackground"]);
  ASSERT_EQ(resetNode["children"].size(), 1u);
  EXPECT_EQ(resetNode["children"][0]["title"], "Reset Settings");
  EXPECT_EQ(resetNode["children"][0]["frame"], nlohmann::json::array({80, 5, 160, 40}));
}

TEST_F(SettingsScreenTest, ARedrawnRowShowsTheCurrentValueInItsReusedCell) {
  auto before = Cell(1, 1);
  // The name is changed behind the screen's back, so only the reload below can bring it into the
  // row.
  prefs.SetName("Kitchen");
  OnMain([&] { table().reloadData(); });
  auto after = Cell(1, 1);
  EXPECT_EQ(before, after);  // the same cell, taken from the reuse pool
  // The field is looked up again, so the check reads whatever the redrawn cell now holds.
  EXPECT_EQ(Control<kit::TextField>(1, 1, Tags::TAG_TF_NAME)->text(), "Kitchen");
}

// Row (1, 1) can be selected while (1, 0) cannot, so the refusal goes by row and not by section.
TEST_F(SettingsScreenTest, SelectionIsRefusedForTheResetAndGuidRows) {
  for (auto [section, row, allowed] : {std::tuple{0, 0, false}, {1, 0, false}, {1, 1, true}, {3, 1, true}}) {
    uint64_t tableId = 0;
    OnMain([&] { tableId = table().id(); });
    EXPECT_EQ(Send({{"type", "selectRow"}, {"id", tableId}, {"section", section}, {"row", row}}), allowed)
        << section << "," << row;
  }
}

TEST_F(SettingsScreenTest, EndingAnEditStoresTheTextByTheFieldsTag) {
  // One edit and the getter that must return its text afterwards. The getter is a function, so it
  // reads the preferences when called and not when the list is built.
  struct Edit {
    int section, row, tag;
    std::string text;
    std::function<std::string()> stored;
  };
  // The text "Pics & <Stuff>" has characters with a meaning in markup; they must be stored as
  // typed, without escapes.
  const Edit edits[] = {
      {1, 1, Tags::TAG_TF_NAME, "Den", [&] { return prefs.GetName(); }},
      {2, 0, Tags::TAG_TF_BROADCAST, "192.168.1.255", [&] { return prefs.GetNetworkBroadcast(); }},
      {2, 1, Tags::TAG_TF_PORT, "9100", [&] { return prefs.GetNetworkPort(); }},
      {3, 0, Tags::TAG_TF_CONTAINER, "Pics & <Stuff>", [&] { return prefs.GetPhotosContainer(); }},
      {4, 0, Tags::TAG_TF_MUSIC_CONTAINER, "Tunes", [&] { return prefs.GetMusicContainer(); }},
  };
  // Each field has its own getter, so a text stored under the wrong tag fails at its own step.
  for (const Edit& edit : edits) {
    ASSERT_TRUE(TypeAndDone(edit.section, edit.row, edit.tag, edit.text)) << edit.tag;
    EXPECT_EQ(edit.stored(), edit.text) << edit.tag;
    EXPECT_EQ(Snapshot()["firstResponder"], nullptr);  // Done closed the keyboard
  }
  // The line belongs to the last edit of the loop and carries both the tag and the text.
  EXPECT_TRUE(log.Has(os::Level::Debug, "textFieldDidEndEditing, tag = 7, text=Tunes.."));
}

// A bad value is never stored: the field goes back to the value in use and an alert
// says what is wrong; its OK button closes it and leaves the settings alone.
TEST_F(SettingsScreenTest, ABadValueIsRefusedWithAMessage) {
  struct Edit {
    int section, row, tag;
    std::string text;
    std::function<std::string()> stored;
    const char* message;
  };
  // The port is tried with a text that is no number and with 65536, one above the highest port, so
  // both the form and the range are checked. Each case expects the message of its own field.
  const Edit edits[] = {
      {1, 1, Tags::TAG_TF_NAME, "", [&] { return prefs.GetName(); }, "The name cannot be empty."},
      {2, 0, Tags::TAG_TF_BROADCAST, "not an address", [&] { return prefs.GetNetworkBroadcast(); },
       "The broadcast address must be an IPv4 address such as 192.168.1.255."},
      {2, 1, Tags::TAG_TF_PORT, "99999x", [&] { return prefs.GetNetworkPort(); },
       "The port must be a whole number from 1 to 65535."},
      {2, 1, Tags::TAG_TF_PORT, "65536", [&] { return prefs.GetNetworkPort(); },
       "The port must be a whole number from 1 to 65535."},
      {3, 0, Tags::TAG_TF_CONTAINER, "Pics/Stuff", [&] { return prefs.GetPhotosContainer(); },
       "The photos container cannot hold a slash (/)."},
  };
  for (const Edit& edit : edits) {
    // The value in use is read first, because the defaults differ from field to field and the
    // field must return to exactly this text.
    std::string before = edit.stored();
    auto* field = Control<kit::TextField>(edit.section, edit.row, edit.tag);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(Send({{"type", "beginEditing"}, {"id", field->id()}}));
    // The event is accepted although the value is not: the refusal shows in the alert and in the
    // unchanged setting, not in the result of Send.
    EXPECT_TRUE(Send({{"type", "return"}, {"id", field->id()}, {"text", edit.text}}));
    EXPECT_EQ(edit.stored(), before) << edit.text;
    nlohmann::json alert = FrontAlert();
    EXPECT_EQ(alert["title"], "Invalid Setting");
    EXPECT_EQ(alert["message"], edit.message);
    ASSERT_EQ(alert["buttons"].size(), 1u);
    std::string shown;
    // Read while the alert is still open, so the old text must be back before OK is pressed.
    OnMain([&] { shown = field->text(); });
    EXPECT_EQ(shown, before);
    ASSERT_TRUE(Send({{"type", "alertButton"}, {"id", alert["id"]}, {"index", 0}}));
    // Checked a second time, as closing the alert must not store the bad text after all.
    EXPECT_EQ(edit.stored(), before);
  }
}

TEST_F(SettingsScreenTest, TheGuidCannotBeEdited) {
  std::string guid = prefs.GetGUID();
  auto* field = Control<kit::TextField>(1, 0, Tags::TAG_TF_GUID);
  ASSERT_TRUE(field);
  EXPECT_FALSE(Send({{"type", "beginEditing"}, {"id", field->id()}}));
  // Sent without an edit being open, because a return event can start one by itself in a field
  // that is enabled; here it has to be refused as well.
  EXPECT_FALSE(Send({{"type", "return"}, {"id", field->id()}, {"text", "forged"}}));
  EXPECT_EQ(prefs.GetGUID(), guid);
}

TEST_F(SettingsScreenTest, EditingMovesTheViewUpForTheKeyboardAndBackAfterwards) {
  kit::Rect start;
  OnMain([&] { start = table().frame(); });
  // The last row of the table is used because its field lies lowest, so the view has to move for
  // it.
  auto* field = Control<kit::TextField>(4, 0, Tags::TAG_TF_MUSIC_CONTAINER);
  ASSERT_TRUE(Send({{"type", "beginEditing"}, {"id", field->id()}}));
  nlohmann::json content = Snapshot()["content"];
  double distance = screen->animatedDistance();
  EXPECT_GT(distance, 0);  // the lowest field lies in the keyboard's way
  // Only y changes, and by the full distance: from a start of 64, a distance of 100 would give
  // -36. The main loop's snapshot shows the end position together with the length of the
  // animation.
  EXPECT_EQ(content["frame"][1], start.y - distance);
  EXPECT_EQ(content["animation"], 0.3);
  // Ends the edit without the Done key; the view must come back on this path too.
  ASSERT_TRUE(Send({{"type", "endEditing"}, {"id", field->id()}, {"text", "Tunes"}}));
  OnMain([&] { EXPECT_EQ(table().frame(), start); });
}

TEST_F(SettingsScreenTest, TheSliderStoresItsValueWithSixDecimals) {
  auto* slider = Control<kit::Slider>(3, 1, Tags::TAG_SLIDER_JPEG);
  ASSERT_TRUE(slider);
  // The slider's maximum is 1.0, so a move to 1.7 is stored as "1.000000". The text has six
  // decimals even where the number needs none, as 0.0 shows with "0.000000".
  for (auto [moved, stored] : {std::pair{1.0, "1.000000"}, {0.25, "0.250000"}, {1.7, "1.000000"}, {0.0, "0.000000"}}) {
    ASSERT_TRUE(Send({{"type", "slider"}, {"id", slider->id()}, {"value", moved}}));
    EXPECT_EQ(prefs.GetPhotosJPEGQuality(), stored) << moved;
  }
}

TEST_F(SettingsScreenTest, ResetAsksFirstAndOnlyYesRestoresTheDefaults) {
  auto button = Cell(0, 0)->contentView().subviews()[0];
  // One setting is changed through the screen and one directly, so the reset is seen to cover
  // both.
  ASSERT_TRUE(TypeAndDone(1, 1, Tags::TAG_TF_NAME, "Changed"));
  prefs.SetNetworkPort("1234");

  // The choice is the index of the alert button. Cancel must come first: it has to leave the
  // changed values alone, and they are then still there for Yes to reset.
  for (int choice : {0, 1}) {
    ASSERT_TRUE(Send({{"type", "button"}, {"id", button->id()}}));
    nlohmann::json alert = FrontAlert();
    EXPECT_EQ(alert["title"], "Warning");
    EXPECT_EQ(alert["message"], "This will reset all your settings to their defaults.  Continue?");
    ASSERT_EQ(alert["buttons"].size(), 2u);
    EXPECT_EQ(alert["buttons"][0]["title"], "Cancel");
    EXPECT_EQ(alert["buttons"][1]["title"], "Yes");
    EXPECT_FALSE(Send({{"type", "button"}, {"id", button->id()}}));  // the alert is modal
    ASSERT_TRUE(Send({{"type", "alertButton"}, {"id", alert["id"]}, {"index", choice}}));
    if (choice == 0) {
      EXPECT_EQ(prefs.GetName(), "Changed");
      EXPECT_EQ(prefs.GetNetworkPort(), "1234");
    }
  }
  // These checks come after the round with Yes. The preferences are back at their defaults, and
  // the fields must show it without the test asking for a reload.
  EXPECT_EQ(prefs.GetNetworkPort(), "9032");
  EXPECT_EQ(Control<kit::TextField>(2, 1, Tags::TAG_TF_PORT)->text(), "9032");
  // The default name is not fixed in this test, so it is enough that the changed one is gone.
  EXPECT_NE(Control<kit::TextField>(1, 1, Tags::TAG_TF_NAME)->text(), "Changed");
  EXPECT_TRUE(log.Has(os::Level::Debug, "Defaulting settings.."));
}

TEST_F(SettingsScreenTest, AboutAndHelpArePushedAndPoppedWithTheirPages) {
  for (auto [side, title, page] :
       {std::tuple{"right", "About", "about.html"}, std::tuple{"left", "Help", "help.html"}}) {
    // The bar is read anew in each round, since another screen was on top in between and the id
    // must be that of the button now shown.
    nlohmann::json bar = Snapshot()["navigationBar"];
    ASSERT_TRUE(Send({{"type", "barButton"}, {"id", bar[side]["id"]}}));
    nlohmann::json state = Snapshot();
    EXPECT_EQ(state["navigationBar"]["title"], title);
    EXPECT_EQ(state["navigationBar"]["back"]["title"], "Settings");
    nlohmann::json web = ui_test::FindNode(state["content"], [](const auto& n) { return n["kind"] == "web"; });
    EXPECT_EQ(web["resource"], page);
    // The page's text is checked besides its name, so a page that was named but not loaded fails.
    EXPECT_NE(web["html"].get<std::string>().find("Tervane"), std::string::npos);
    EXPECT_EQ(state["content"]["background"], "rgba(0,0,0,1)");
    // Going back is also what prepares the next round, which looks for its button on the Settings
    // bar.
    ASSERT_TRUE(Send({{"type", "back"}}));
    EXPECT_EQ(Snapshot()["navigationBar"]["title"], "Settings");
  }
}

}  // namespace
