// The Devices screen and the device details screen: rows, icons, fonts, the scan and
// the MAK entry.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "discovery/Beacon.h"
#include "kit/Label.h"
#include "kit/TextField.h"
#include "os/fs/fs.h"
#include "service/TransferDesk.h"
#include "tests/support/DiscoveryPeers.h"
#include "tests/support/FakeTivo.h"
#include "tests/ui/ScreenFixture.h"
#include "ui/ScanViewController.h"
#include "ui/TivoDetailsViewController.h"

using ui_test::Eventually;
using ui_test::OnMain;

namespace {

// Builds a record from the four fields the tests vary. An argument of std::nullopt leaves that
// field unset, which the screens may show differently from an empty string. Each call makes a new
// record, so a test can fill in more fields, such as swversion, before handing it on.
TivoDeviceRef Device(std::optional<std::string> name, std::optional<std::string> platform,
                     std::optional<std::string> address, std::optional<std::string> identity = std::nullopt) {
  auto device = std::make_shared<TivoDevice>();
  device->machine_name = std::move(name);
  device->platform = std::move(platform);
  device->address = std::move(address);
  device->identity = std::move(identity);
  return device;
}

class DevicesScreenTest : public ui_test::ScreenTest {
 protected:
  // The base fixture goes first because it loads the preferences and builds the window that the
  // lines below rely on.
  void SetUp() override {
    ScreenTest::SetUp();
    OnMain([&] {
      beacon = std::make_unique<Beacon>();
      // The port is picked at run time, so the beacon does not depend on one fixed number being
      // free on the machine.
      beacon->setPort(discovery_test::FreePort(SOCK_DGRAM));
      beacon->setTervanePrefs(&prefs);
    });
    screen->setBeacon(beacon.get());
    screen->setTervanePrefs(&prefs);
    // Present returns only once the view is built, so the beacon and the preferences must be set
    // before it for the first draw to have them.
    Present(screen);
  }
  void TearDown() override {
    // The beacon ends on the main loop, where it was made, and before the base fixture takes down
    // the rest.
    OnMain([&] { beacon.reset(); });
    ScreenTest::TearDown();
  }

  // Shows exactly `devices`: the screen is given preferences that know only them.
  void Show(const std::vector<TivoDeviceRef>& devices) {
    // The new preferences are filled on the calling thread, since no screen knows them yet. Only
    // the handover and the redraw need the main loop.
    auto known = std::make_unique<TervanePrefs>();
    for (const TivoDeviceRef& device : devices) known->AddTivoDevice(*device);
    OnMain([&] {
      screen->setTervanePrefs(known.get());
      screen->tableView()->reloadData();
    });
    // Moving the unique_ptr changes the owner but not the address, so the raw pointer the screen
    // has just been given stays valid, also when the vector grows.
    shown_.push_back(std::move(known));
  }
  // Takes a new snapshot on each call, so the result is a copy that a later reload does not
  // change. Only section 0 is read.
  nlohmann::json Rows() { return Snapshot()["content"]["sections"][0]["rows"]; }
  uint64_t TableId() {
    uint64_t id = 0;
    // OnMain returns after the lambda has run, so the local is filled before it is returned.
    OnMain([&] { id = screen->tableView()->id(); });
    return id;
  }

  std::unique_ptr<Beacon> beacon;
  std::shared_ptr<ScanViewController> screen = std::make_shared<ScanViewController>();
  std::vector<std::unique_ptr<TervanePrefs>> shown_;  // every list shown, kept while the screen may read it
};

// An empty list still gives one row, whose text sits in the cell itself where a device row uses
// two child labels. It must refuse selection because no record stands behind row 0.
TEST_F(DevicesScreenTest, WithNoDevicesOneUnselectablePlaceholderRow) {
  nlohmann::json state = Snapshot();
  EXPECT_EQ(state["navigationBar"]["title"], "Devices");
  EXPECT_EQ(state["navigationBar"]["right"]["system"], "refresh");
  EXPECT_EQ(state["content"]["style"], "plain");
  nlohmann::json rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["height"], 80);
  EXPECT_EQ(rows[0]["cell"]["text"], "     [No TiVo Devices Found]");
  EXPECT_TRUE(rows[0]["cell"]["children"].empty());
  EXPECT_TRUE(rows[0]["cell"]["image"].is_null());
  // Send gives false for an event that was refused.
  EXPECT_FALSE(Send({{"type", "selectRow"}, {"id", TableId()}, {"section", 0}, {"row", 0}}));
}

TEST_F(DevicesScreenTest, RowsShowNameDescriptionFontAndIcon) {
  struct Case {
    TivoDeviceRef device;
    double nameSize;
    std::string description;
    std::string icon;
  };
  // A name of 20 characters keeps font size 20 and one of 21 drops to 18. The description is
  // "platform [address]": without an address the brackets stay empty, as in "pc/win-nt []", and
  // without a platform the whole text is empty. For the icon, "pc/iphone" must be tried before the
  // shorter "pc", since "pc/iphone-ish" begins with both; "pcmac" shows that "pc" needs no slash
  // after it. Other platforms, and none at all, give icon2.png.
  const Case cases[] = {
      {Device("Living Room", "tcd/Series3", "10.0.0.5"), 20, "tcd/Series3 [10.0.0.5]", "icon2.png"},
      {Device(std::string(21, 'n'), "pc/iphone", "10.0.0.6"), 18, "pc/iphone [10.0.0.6]", "iphone.png"},
      {Device(std::string(20, 'n'), "pc/win-nt", std::nullopt), 20, "pc/win-nt []", "pc.png"},
      {Device("Den", std::nullopt, "10.0.0.7"), 20, "", "icon2.png"},
      {Device("Phone", "pc/iphone-ish", "10.0.0.8"), 20, "pc/iphone-ish [10.0.0.8]", "iphone.png"},
      {Device("Mac", "pcmac", "10.0.0.9"), 20, "pcmac [10.0.0.9]", "pc.png"},
  };
  std::vector<TivoDeviceRef> devices;
  // The order is kept, so row i below belongs to cases[i].
  for (const auto& c : cases) devices.push_back(c.device);
  Show(devices);
  Show(devices);  // a second draw from reused cells shows the same
  nlohmann::json rows = Rows();
  // An assertion that stops the test, because the loop indexes the rows by the number of cases.
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    nlohmann::json cell = rows[i]["cell"];
    ASSERT_EQ(cell["children"].size(), 2u);
    nlohmann::json name = cell["children"][0];
    nlohmann::json description = cell["children"][1];
    EXPECT_EQ(name["text"], cases[i].device->machine_name.value());
    EXPECT_EQ(name["frame"], nlohmann::json::array({80, 5, 290, 35}));
    EXPECT_EQ(name["font"], (nlohmann::json{{"size", cases[i].nameSize}, {"bold", true}}));
    EXPECT_EQ(description["text"], cases[i].description);
    EXPECT_EQ(description["frame"], nlohmann::json::array({80, 45, 290, 25}));
    EXPECT_EQ(description["font"], (nlohmann::json{{"size", 14}, {"bold", true}}));
    EXPECT_EQ(description["color"], "rgba(170,170,170,1)");
    EXPECT_EQ(cell["image"], cases[i].icon);
    // The cell's own text is what the placeholder row uses, so on a device row it has to be empty.
    EXPECT_EQ(cell["text"], "");
  }
  Show({});
  EXPECT_TRUE(Rows()[0]["cell"]["children"].empty());  // a reused cell loses its labels
}

TEST_F(DevicesScreenTest, SelectingARowPushesDetailsOfThatVeryRecord) {
  TivoDeviceRef device = Device("Den", "tcd/Series3", "10.0.0.5", "TSN1");
  // The device wanted is the second one, so a screen that opened the first record whatever the row
  // would fail here.
  Show({Device("Other", "tcd", "10.0.0.4"), device});
  ASSERT_TRUE(Send({{"type", "selectRow"}, {"id", TableId()}, {"section", 0}, {"row", 1}}));
  EXPECT_EQ(Snapshot()["navigationBar"]["title"], "Tivo Details");
  EXPECT_EQ(Snapshot()["navigationBar"]["back"]["title"], "Devices");
  // Field values are compared, not addresses, so the details screen may hold a copy of the record.
  EXPECT_EQ(discovery_test::FieldsOf(screen->tivoDetails()->tivoDevice()), discovery_test::FieldsOf(*device));
  EXPECT_TRUE(log.Has(os::Level::Info, "selected tivo device Den"));
}

TEST_F(DevicesScreenTest, ScanWarningCancelStartsNothing) {
  ASSERT_TRUE(Send({{"type", "barButton"}, {"id", Snapshot()["navigationBar"]["right"]["id"]}}));
  nlohmann::json alert = FrontAlert();
  EXPECT_EQ(alert["title"], "Warning");
  EXPECT_EQ(alert["message"], "This scan will take 65 seconds to complete.  Continue?");
  EXPECT_EQ(alert["buttons"][0]["title"], "Cancel");
  EXPECT_EQ(alert["buttons"][1]["title"], "Continue");
  ASSERT_TRUE(Send({{"type", "alertButton"}, {"id", alert["id"]}, {"index", 0}}));
  // The indicator stands for a running scan: the next test waits for this same flag to turn false.
  OnMain([&] { EXPECT_FALSE(screen->busyIndicator().isAnimating()); });
}

TEST_F(DevicesScreenTest, AScanShowsTheIndicatorAndListsTheDeviceItHeard) {
  // The beacon and the sender must use the same port, so it is picked once and given to both.
  uint16_t port = discovery_test::FreePort(SOCK_DGRAM);
  OnMain([&] { beacon->setPort(port); });
  // A small budget lets the scan end well within the 20 second guard of Eventually.
  screen->setScanBudget(1);
  discovery_test::BeaconSender tivo(port,
                                    "tivoconnect=1\nswversion=11.0\nmethod=broadcast\nidentity=TSN-SCANNED\n"
                                    "machine=Bedroom\nplatform=tcd/Series4\nservices=TiVoMediaServer:80/http\n");

  ASSERT_TRUE(Send({{"type", "barButton"}, {"id", Snapshot()["navigationBar"]["right"]["id"]}}));
  // Index 1 is Continue; the test above checks the order of the buttons.
  ASSERT_TRUE(Send({{"type", "alertButton"}, {"id", FrontAlert()["id"]}, {"index", 1}}));
  // Read straight after Continue, while the scan is still running, so the indicator must be up by
  // the time Send returns.
  nlohmann::json indicator =
      ui_test::FindNode(Snapshot()["content"], [](const auto& n) { return n["kind"] == "activity"; });
  EXPECT_EQ(indicator["hidden"], false);
  EXPECT_EQ(indicator["style"], "whiteLarge");
  EXPECT_EQ(indicator["frame"], nlohmann::json::array({90, 120, 130, 130}));
  EXPECT_EQ(indicator["children"][0]["text"], "  Scanning\nPlease Wait..");

  // The rows are read only after the scan has ended. Eventually looks at the flag on the main loop
  // and sleeps between looks, which leaves the loop free to work.
  ASSERT_TRUE(Eventually([&] { return !screen->busyIndicator().isAnimating(); }));
  nlohmann::json rows = Rows();
  // The placeholder would also count as one row, so it is the label texts below that prove a
  // device was listed.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["cell"]["children"][0]["text"], "Bedroom");
  EXPECT_EQ(rows[0]["cell"]["children"][1]["text"], "tcd/Series4 [127.0.0.1]");
  EXPECT_EQ(rows[0]["cell"]["image"], "icon2.png");
  EXPECT_FALSE(Snapshot()["idleTimerDisabled"]);  // the scan let the screen dim again
}

class DetailsScreenTest : public ui_test::ScreenTest {
 protected:
  // The record goes into the preferences as well as to the screen, because a typed MAK is looked
  // up there afterwards. Present comes last so that the first draw has both. The fixture keeps the
  // record, and a test may change it and hand it over again.
  void Open(TivoDeviceRef value) {
    device = std::move(value);
    prefs.AddTivoDevice(*device);
    screen->setTivoDevice(*device);
    screen->setTervanePrefs(&prefs);
    Present(screen);
  }
  // Finds the text field of a row in section 0 as the last subview of its cell; the caption comes
  // before it. The result is null when the table has no cell for the row or that subview is no
  // text field. The pointer does not own the field, so ask again after a reload.
  kit::TextField* Field(int row) {
    kit::TextField* field = nullptr;
    OnMain([&] {
      auto cell = screen->tableView()->cellForRowAtIndexPath({0, row});
      if (cell) field = dynamic_cast<kit::TextField*>(cell->contentView().subviews().back().get());
    });
    return field;
  }

  TivoDeviceRef device;
  std::shared_ptr<TivoDetailsViewController> screen = std::make_shared<TivoDetailsViewController>();
};

TEST_F(DetailsScreenTest, SevenCaptionedRowsOfTheRecordNoneEditableButTheMak) {
  auto tivo = Device("Den", "tcd/Series3", "10.0.0.5", "0123456789ABCDEF");
  tivo->swversion = "11.0k";
  tivo->services = "TiVoMediaServer:80/http";
  Open(tivo);
  nlohmann::json state = Snapshot();
  EXPECT_EQ(state["navigationBar"]["title"], "Tivo Details");
  nlohmann::json section = state["content"]["sections"][0];
  EXPECT_EQ(section["header"], "Tivo Details");
  ASSERT_EQ(section["rows"].size(), 7u);
  const char* captions[] = {"Name: ", "Address: ", "Identity: ", "Platform: ", "Version: ", "Services: ", "MAK: "};
  // One value fewer than the captions: the MAK row is checked by its length further down, as its
  // text is not in the snapshot.
  const char* values[] = {"Den", "10.0.0.5", "0123456789ABCDEF", "tcd/Series3", "11.0k", "TiVoMediaServer:80/http"};
  for (int r = 0; r < 7; ++r) {
    SCOPED_TRACE(r);
    nlohmann::json row = section["rows"][r];
    EXPECT_EQ(row["height"], kit::TableView::kDefaultRowHeight);
    nlohmann::json caption = row["cell"]["children"][0];
    nlohmann::json field = row["cell"]["children"][1];
    EXPECT_EQ(caption["text"], captions[r]);
    EXPECT_EQ(caption["frame"], nlohmann::json::array({10, 5, 80, 30}));
    EXPECT_EQ(field["frame"], nlohmann::json::array({100, 8, 150, 30}));
    // Row 6, the MAK, is the only one that can be edited; the others must also refuse the event
    // itself, not just look disabled.
    EXPECT_EQ(field["enabled"], r == 6);
    if (r < 6) {
      EXPECT_EQ(field["text"], values[r]);
      EXPECT_FALSE(Send({{"type", "beginEditing"}, {"id", field["id"]}}));
    }
  }
  EXPECT_EQ(section["rows"][5]["cell"]["children"][1]["font"], (nlohmann::json{{"size", 12}, {"bold", false}}));
  nlohmann::json mak = section["rows"][6]["cell"]["children"][1];
  EXPECT_TRUE(mak["secure"]);
  // The record was made without a MAK, so the length is 0.
  EXPECT_EQ(mak["textLength"], 0);
  EXPECT_EQ(mak["returnKey"], "done");
  EXPECT_EQ(mak["clearButton"], "whileEditing");
  // Row 7 is one past the last, and the answer must be null, not an empty cell.
  OnMain([&] { EXPECT_EQ(screen->cellForRowAtIndexPath(*screen->tableView(), {0, 7}), nullptr); });
}

// From 21 characters on the font size is 10, from 13 to 20 it is 12, and at 12 or fewer no font is
// set. The lengths run downwards, so the last step also shows that a font set earlier does not
// linger in a reused cell.
TEST_F(DetailsScreenTest, TheIdentityFontShrinksWithItsLength) {
  Open(Device("Den", "tcd", "10.0.0.5"));
  for (auto [length, font] : {std::pair{40, std::optional(kit::Font::System(10))},
                              {21, std::optional(kit::Font::System(10))},
                              {20, std::optional(kit::Font::System(12))},
                              {16, std::optional(kit::Font::System(12))},
                              {13, std::optional(kit::Font::System(12))},
                              {12, std::optional<kit::Font>()}}) {
    // The changed record is handed over again and the table reloaded, so that row 2 is drawn from
    // the new length.
    device->identity = std::string(static_cast<size_t>(length), '7');
    OnMain([&] {
      screen->setTivoDevice(*device);
      screen->tableView()->reloadData();
    });
    EXPECT_EQ(Field(2)->font(), font) << length;
  }
}

TEST_F(DetailsScreenTest, ATypedMakIsStoredMaskedAndNeverLogged) {
  Open(Device("Den", "tcd", "10.0.0.5", "TSN1"));
  // Cleared after Open has added the device, so that the dirty flag checked below can only come
  // from the typed MAK.
  prefs.SetDirty(false);
  kit::TextField* mak = Field(6);
  ASSERT_TRUE(Send({{"type", "beginEditing"}, {"id", mak->id()}}));
  ASSERT_TRUE(Send({{"type", "return"}, {"id", mak->id()}, {"text", "8765432109"}}));
  EXPECT_EQ(prefs.GetTivos().at(0).mak, "8765432109");
  EXPECT_TRUE(prefs.IsDirty());
  std::string state = Snapshot().dump();
  EXPECT_EQ(state.find("8765432109"), std::string::npos);
  // "8765432109" has ten characters, and that count is all the snapshot may tell of it.
  EXPECT_NE(state.find("\"textLength\":10"), std::string::npos);
  EXPECT_FALSE(log.Contains("8765432109"));

  OnMain([&] { screen->tableView()->reloadData(); });  // shown again: masked, kept
  EXPECT_EQ(Field(6)->text(), "8765432109");
  // This edit ends without the return key, and it must store the text just the same.
  ASSERT_TRUE(Send({{"type", "endEditing"}, {"id", Field(6)->id()}, {"text", ""}}));
  EXPECT_EQ(prefs.GetTivos().at(0).mak, std::optional<std::string>(""));  // cleared, not unset
}

// Through the service's transfer desk, as the Devices tab has it.
TEST_F(DetailsScreenTest, BelowTheMakItSaysWhetherTheTivoTakesIt) {
  // This TiVo takes the MAK 1234567890 and lists two recordings, which the last message below
  // counts.
  testing_support::FakeTivo tivo("1234567890", 2, 1000);
  TransferQueue queue(os::fs::Process(), "/var/mobile/Media/Transfers");
  TransferDesk desk(prefs, queue, os::fs::Process(), "/var/mobile/Library/Tervane/tivos.json",
                    std::stoi(tivo.httpsPort()));
  screen->setTransferDesk(&desk);
  Open(Device("Den", "tcd/Series5", "127.0.0.1", "TSN1"));
  // Has the screen bring its message up to date, then reads the first label of section 1, or gives
  // "" when there is no cell. It touches the views, so call it on the main loop, through OnMain or
  // Eventually.
  auto said = [&] {
    screen->TransfersChanged();
    auto cell = screen->tableView()->cellForRowAtIndexPath({1, 0});
    return cell ? dynamic_cast<kit::Label&>(*cell->contentView().subviews().at(0)).text().value_or("") : "";
  };
  std::string first;
  OnMain([&] { first = said(); });
  EXPECT_EQ(first, "No MAK yet: enter it above to bring its recordings home.");
  // The wrong MAK comes first, so the second round also shows that a refusal gives way to a good
  // MAK. Only the beginning is compared, because the second message goes on after "at ".
  for (const auto& [typed, expected] : {std::pair{"1111111111", "The TiVo refused this MAK."},
                                        {"1234567890", "The MAK works: 2 recordings listed at "}}) {
    // A plain local, as not every compiler lets a lambda capture a structured binding.
    const std::string told = expected;
    kit::TextField* mak = Field(6);
    ASSERT_TRUE(Send({{"type", "beginEditing"}, {"id", mak->id()}}));
    ASSERT_TRUE(Send({{"type", "return"}, {"id", mak->id()}, {"text", typed}}));
    EXPECT_TRUE(Eventually([&] { return said().starts_with(told); })) << told;
  }
  // The desk is a local and ends with this test, while the screen is a member of the fixture and
  // outlives it, so the screen must let go of the desk first.
  OnMain([&] { screen->setTransferDesk(nullptr); });
}

TEST_F(DetailsScreenTest, EditingTheMakMovesTheViewAndBack) {
  Open(Device("Den", "tcd", "10.0.0.5"));
  kit::Rect start;
  OnMain([&] { start = screen->view().frame(); });
  kit::TextField* mak = Field(6);
  ASSERT_TRUE(Send({{"type", "beginEditing"}, {"id", mak->id()}}));
  // The view moves up by the animated distance less 120. With a start of 64 and a distance of 200,
  // for example, y becomes 64 - 200 + 120 = -16.
  OnMain([&] { EXPECT_EQ(screen->view().frame().y, start.y - screen->animatedDistance() + 120); });
  ASSERT_TRUE(Send({{"type", "endEditing"}, {"id", mak->id()}, {"text", "1"}}));
  // The whole frame is compared, so neither position nor size may drift over an edit.
  OnMain([&] { EXPECT_EQ(screen->view().frame(), start); });
  EXPECT_TRUE(log.Has(os::Level::Debug, "textFieldDidBeginEditing.."));
}

}  // namespace
