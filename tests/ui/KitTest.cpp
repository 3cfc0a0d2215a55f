// The kit as the screen sees it: what a snapshot carries and which events are refused.
#include <gtest/gtest.h>

#include "kit/Button.h"
#include "kit/TextField.h"
#include "os/resources/resources.h"
#include "tests/ui/ScreenFixture.h"

using ui_test::OnMain;

namespace {

// A screen with one button, one secure field and one hidden button.
class Form : public kit::ViewController, public kit::TextFieldDelegate {
 public:
  // Both buttons add to the same counter, so a tap that wrongly reached the hidden one would show
  // in taps.
  void loadView() override {
    setView(std::make_shared<kit::View>(kit::kScreenBounds));
    setTitle("Form");
    button = std::make_shared<kit::Button>(kit::Rect{10, 10, 100, 40});
    button->addTarget(kit::ControlEvent::TouchUpInside, [this] { ++taps; });
    secret = std::make_shared<kit::TextField>(kit::Rect{10, 60, 200, 30});
    secret->setSecureTextEntry(true);
    secret->setDelegate(this);
    hidden = std::make_shared<kit::Button>(kit::Rect{10, 100, 100, 40});
    hidden->addTarget(kit::ControlEvent::TouchUpInside, [this] { ++taps; });
    hidden->setHidden(true);
    // The list type is spelled out because the pointers are of different types, from which none
    // could be deduced.
    for (const auto& v : std::initializer_list<kit::ViewRef>{button, secret, hidden}) view().addSubview(v);
  }
  void textFieldDidBeginEditing(kit::TextField&) override { events.push_back("begin"); }
  void textFieldDidEndEditing(kit::TextField& field) override { events.push_back("end " + field.text()); }
  // Notes "return" before giving up the focus, since resigning calls textFieldDidEndEditing at
  // once; the other way round "end" would come first.
  bool textFieldShouldReturn(kit::TextField& field) override {
    events.push_back("return");
    field.resignFirstResponder();
    return false;
  }

  std::shared_ptr<kit::Button> button, hidden;
  std::shared_ptr<kit::TextField> secret;
  int taps = 0;
  std::vector<std::string> events;
};

class KitTest : public ui_test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Present(form);
  }
  std::shared_ptr<Form> form = std::make_shared<Form>();
};

// The return event is sent without a beginEditing, and "begin" still comes first: the event opens
// the edit itself. The accented letter is two bytes but one character, so the text has 7 bytes and
// a length of 6.
TEST_F(KitTest, ASecureFieldSendsOnlyItsLength) {
  ASSERT_TRUE(Send({{"type", "return"}, {"id", form->secret->id()}, {"text", "s3cr\xc3\xa9t"}}));
  EXPECT_EQ(form->events, (std::vector<std::string>{"begin", "return", "end s3cr\xc3\xa9t"}));
  std::string state = Snapshot().dump();
  // The search uses only the plain first letters, so it does not depend on how the JSON writes the
  // accented one.
  EXPECT_EQ(state.find("s3cr"), std::string::npos);
  nlohmann::json field =
      ui_test::FindNode(Snapshot()["content"], [](const auto& n) { return n["kind"] == "textField"; });
  EXPECT_EQ(field["textLength"], 6);
  EXPECT_FALSE(field.contains("text"));
}

TEST_F(KitTest, EventsReachOnlyWhatIsShownAndAble) {
  EXPECT_TRUE(Send({{"type", "button"}, {"id", form->button->id()}}));
  EXPECT_FALSE(Send({{"type", "button"}, {"id", form->hidden->id()}}));
  OnMain([&] { form->button->setEnabled(false); });
  EXPECT_FALSE(Send({{"type", "button"}, {"id", form->button->id()}}));
  EXPECT_FALSE(Send({{"type", "button"}, {"id", form->secret->id()}}));  // not a button
  // An id of the wrong type is refused, and so are an event without an id and one that is no
  // object.
  EXPECT_FALSE(Send({{"type", "button"}, {"id", "1"}}));
  EXPECT_FALSE(Send({{"type", "slider"}}));
  EXPECT_FALSE(Send(nlohmann::json::array()));
  EXPECT_FALSE(Send({{"type", "back"}}));  // the root cannot be popped
  // The tab bar has a single tab, so index 1 is out of range.
  EXPECT_FALSE(Send({{"type", "tab"}, {"index", 1}}));
  // Of all the events above only the first was a valid tap.
  EXPECT_EQ(form->taps, 1);
}

// The heights add up without a gap: 64 + 367 = 431, where the tab bar starts, and 431 + 49 = 480.
TEST_F(KitTest, TheContentSitsBetweenTheBarsAndChangesAreCounted) {
  nlohmann::json state = Snapshot();
  EXPECT_EQ(state["content"]["frame"], nlohmann::json::array({0, 64, 320, 367}));
  EXPECT_EQ(state["tabBar"]["frame"], nlohmann::json::array({0, 431, 320, 49}));
  EXPECT_EQ(state["navigationBar"]["title"], "Form");
  // Only growth is checked, as one change may raise the version by more than one.
  uint64_t before = kit::Application::Shared().version();
  OnMain([&] { form->button->setTitle("Go"); });
  EXPECT_GT(kit::Application::Shared().version(), before);
}

TEST(ResourceTest, OnlyPlainNamesOfTheFolderResolve) {
  EXPECT_TRUE(os::ResourcePath("about.html").has_value());
  // Names with a path in them and names that are not there get the same answer, no value.
  for (const char* name : {"", ".", "..", "../CMakeLists.txt", "screen", "/etc/passwd", "missing.png"})
    EXPECT_FALSE(os::ResourcePath(name).has_value()) << name;
}

}  // namespace
