/*
 * Turns the core's state reports into one screen. Taps only call the core; its reports come back
 * through ServiceChanged, which keeps the overlay up while a start is pending and passes the
 * outcome to StartDecided. startPending_ tells a failed start from a plain stop, and active_ picks
 * the page that ShowStatus fills with live status lines. Callbacks given to the core and the run
 * loop hold weak pointers, so a late one finds the screen gone and does nothing.
 */
#include "ui/ShareViewController.h"

#include <chrono>

#include "kit/AlertView.h"
#include "kit/Application.h"
#include "kit/HtmlEscape.h"
#include "os/clock/clock.h"
#include "os/log/log.h"
#include "os/runloop/runloop.h"
#include "prefs/TervanePrefs.h"
#include "service/ServiceCore.h"
#include "ui/SharingStatusPage.h"

using os::Level;
using os::Log;

// Must end in exactly the closing tags WithStatusLines looks for, as kInactiveHTML does; otherwise
// the status lines land after the end of the document.
std::string ShareViewController::ActiveHTML(const std::string& photosContainer, const std::string& musicContainer) {
  return "<html><body bgcolor=\"black\"><font color=\"white\">The <b>Tervane</b> Service is active.<br/><br/>To "
         "view your <b>Photos</b> or <b>Music</b> on your TiVo, enter your TiVo Central menu, then choose: "
         "<br><br><b>&nbsp;Music, Photos, & Showcases</b><br>&nbsp;&nbsp;&gt;<i>" +
         kit::HtmlEscape(photosContainer) + "</i><br>&nbsp;&nbsp;&gt;<i>" + kit::HtmlEscape(musicContainer) +
         "</i><br><br></font></body></html>";
}

void ShareViewController::setServiceCore(ServiceCore* core) {
  core_ = core;
  // weak_from_this is empty until a shared_ptr owns the screen, so a call from a constructor or on
  // a stack object would leave the screen without reports.
  std::weak_ptr<kit::ViewController> weak = weak_from_this();
  core_->Observe([weak](ServiceState state) {
    if (auto screen = weak.lock()) static_cast<ShareViewController&>(*screen).ServiceChanged(state);
  });
}

void ShareViewController::loadView() {
  auto scroll = std::make_shared<kit::ScrollView>(kit::kScreenBounds);
  scroll->setBackgroundColor(kit::Color::Black());
  setView(scroll);
  setTitle("Share");

  spinningGear = std::make_shared<CustomSpinningGearView>();
  spinningGear->initialize();
  spinningGear->setText("Starting Service");

  inactiveHTML = kInactiveHTML;
  activeHTML = ActiveHTML(prefs->GetPhotosContainer(), prefs->GetMusicContainer());

  auto bordered = kit::BarButtonStyle::Bordered;
  startServiceBtn = std::make_shared<kit::BarButtonItem>("Start Service", bordered, [this] { StartTivoService(); });
  stopServiceBtn = std::make_shared<kit::BarButtonItem>("Stop Service", bordered, [this] { StopTivoService(); });
  disableDimBtn = std::make_shared<kit::BarButtonItem>("Disable Dim", bordered, [this] { DisableDim(); });
  enableDimBtn = std::make_shared<kit::BarButtonItem>("Enable Dim", bordered, [this] { EnableDim(); });
  setLeftBarButtonItem(startServiceBtn);
  setRightBarButtonItem(disableDimBtn);

  statusHtmlLabel = std::make_shared<kit::WebView>(kit::Rect{20, 30, 280, 380});
  statusHtmlLabel->setBackgroundColor(kit::Color::Black());
  statusHtmlLabel->setDelegate(this);
  // Stays hidden until a first page has loaded; webViewDidFinishLoad then has it revealed.
  statusHtmlLabel->setHidden(true);

  scroll->addSubview(statusHtmlLabel);
  scroll->addSubview(spinningGear);
  ShowStatus();

  std::weak_ptr<kit::ViewController> weak = weak_from_this();
  os::RunLoop::Main().ScheduleRepeating(std::chrono::seconds(1), [weak] {
    if (auto screen = weak.lock()) static_cast<ShareViewController&>(*screen).ShowStatus();
  });
}

void ShareViewController::ShowStatus() {
  // Without a core the page appears bare, and without preferences the device list is taken as
  // empty.
  std::string page = active_ ? activeHTML : inactiveHTML;
  if (core_) {
    page = WithStatusLines(
        page, SharingStatusHTML(core_->Status(), prefs ? prefs->GetTivos() : std::vector<TivoDevice>{}, os::Now()));
  }
  // Loaded only when it changed: a load redraws the page in the browser.
  if (statusHtmlLabel->html() != page) statusHtmlLabel->loadHTMLString(page);
}

void ShareViewController::webViewDidFinishLoad(kit::WebView&) {
  std::weak_ptr<kit::ViewController> weak = weak_from_this();
  os::RunLoop::Main().PerformAfterDelay(std::chrono::milliseconds(100), [weak] {
    if (auto screen = weak.lock()) static_cast<ShareViewController&>(*screen).showAboutWebView();
  });
}

void ShareViewController::showAboutWebView() { statusHtmlLabel->setHidden(false); }

void ShareViewController::StartTivoService() {
  Log(Level::Debug, "starting tivo service..");
  spinningGear->show();
  startedAt_ = std::chrono::steady_clock::now();
  // Set before Start(), so the kLoading report finds a start pending and keeps the tap's time.
  startPending_ = true;
  core_->Start();
}

void ShareViewController::StopTivoService() {
  Log(Level::Debug, "stopping tivo service..");
  kit::Application::Shared().setIdleTimerDisabled(false);
  spinningGear->stop();
  // Cleared before Stop(), so that the kStopped report is taken as a plain stop. Left set, it
  // would bring up the error alert for a stop the user asked for.
  startPending_ = false;
  core_->Stop();
}

void ShareViewController::DisableDim() {
  // Turning the idle timer off keeps the screen from dimming; the bar button is then swapped for
  // the opposite action.
  kit::Application::Shared().setIdleTimerDisabled(true);
  setRightBarButtonItem(enableDimBtn);
}

void ShareViewController::EnableDim() {
  kit::Application::Shared().setIdleTimerDisabled(false);
  setRightBarButtonItem(disableDimBtn);
}

void ShareViewController::ServiceChanged(ServiceState state) {
  view();  // a report may come before the screen was first shown
  switch (state) {
    case ServiceState::kLoading:
      // A start made elsewhere (at launch) is shown as a tap's is.
      if (!startPending_) {
        spinningGear->show();
        startedAt_ = std::chrono::steady_clock::now();
        startPending_ = true;
      }
      return;
    case ServiceState::kServing: {
      // No start is waiting when a stop has cancelled it or its outcome has already been shown.
      if (!startPending_) return;
      const auto shown = std::chrono::steady_clock::now() - startedAt_;
      if (shown < kStartShownAtLeast) {
        std::weak_ptr<kit::ViewController> weak = weak_from_this();
        // A service up after 300 ms waits the other 700. A stop or failure in between clears
        // startPending_, and a newer start has another startedAt_, so an outdated callback does
        // nothing.
        os::RunLoop::Main().PerformAfterDelay(kStartShownAtLeast - shown, [weak, at = startedAt_] {
          auto screen = std::static_pointer_cast<ShareViewController>(weak.lock());
          // Still the same start, and still serving.
          if (screen && screen->startPending_ && screen->startedAt_ == at &&
              screen->core_->state() == ServiceState::kServing) {
            screen->StartDecided(true);
          }
        });
        return;
      }
      StartDecided(true);
      return;
    }
    case ServiceState::kStopped:
      // Stopped while a start was pending means that the start failed; this is told at once,
      // without the minimum time.
      if (startPending_) {
        StartDecided(false);
        return;
      }
      setLeftBarButtonItem(startServiceBtn);
      spinningGear->stop();
      active_ = false;
      ShowStatus();
      return;
    case ServiceState::kStopping:
      return;
  }
}

void ShareViewController::StartDecided(bool started) {
  startPending_ = false;
  spinningGear->stop();
  if (started) {
    setLeftBarButtonItem(stopServiceBtn);
    // Set before ShowStatus, which chooses the page by it.
    active_ = true;
    ShowStatus();
    return;
  }
  // The reason, when known, follows: "Port 9032 is already in use by another program: ..."
  const std::string reason = core_->LastFailure();
  const std::string message = std::string(kErrorMessage) + " " + (reason.empty() ? kUnknownFailureAdvice : reason);
  auto alert = std::make_shared<kit::AlertView>("Error", message, nullptr, "Continue", std::vector<std::string>{});
  alert->show();
  ShowStatus();
}
