// The Share tab: starts and stops the service, switches the screen dimming, and shows
// a black status page saying whether the service is active and where the TiVo lists
// the shared containers. A client of the service core: its buttons are the core's
// commands, and what it shows follows the states the core reports. A start that succeeds
// is shown no sooner than a second after the tap, so the busy overlay stays long enough
// for a person to see that something happened.
//
// Threads: main loop only; the core reports on it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "kit/ViewController.h"
#include "kit/WebView.h"
#include "service/ServiceState.h"
#include "ui/CustomSpinningGearView.h"

class ServiceCore;
class TervanePrefs;

class ShareViewController : public kit::ViewController, public kit::WebViewDelegate {
 public:
  static constexpr std::chrono::milliseconds kStartShownAtLeast{1000};

  static constexpr const char* kInactiveHTML =
      "<html><body bgcolor=\"black\"><font color=\"white\">The <b>Tervane</b> Service is currently "
      "inactive.<br/><br/>Select <b><i>Start Service</i></b> to begin sharing content with your "
      "TiVo.</font></body></html>";
  static constexpr const char* kErrorMessage = "An error occurred while attempting to start the service.";
  // After the message when the reason is not known.
  static constexpr const char* kUnknownFailureAdvice = "If this problem persists, restart Tervane.";

  // The page while the service runs, with the two container names HTML-escaped.
  static std::string ActiveHTML(const std::string& photosContainer, const std::string& musicContainer);

  // Not owned; outlives the screen. Called once, before the view is built and before the
  // core's first start.
  void setServiceCore(ServiceCore* core);
  void setTervanePrefs(TervanePrefs* value) { prefs = value; }

  void loadView() override;
  void webViewDidFinishLoad(kit::WebView& view) override;
  // Makes the status page visible (scheduled 0.1 s after a page load).
  void showAboutWebView();

  // The buttons' actions.
  void StartTivoService();
  void StopTivoService();
  void DisableDim();
  void EnableDim();
  // Shows the status page of the service's state with how sharing is doing now; done
  // every second while the screen exists, so a person sees it change.
  void ShowStatus();

  // A state the core reported.
  void ServiceChanged(ServiceState state);

  // For tests: the status page and the overlay.
  kit::WebView& statusPage() { return *statusHtmlLabel; }
  CustomSpinningGearView& overlay() { return *spinningGear; }

 private:
  kit::BarButtonItemRef startServiceBtn;
  kit::BarButtonItemRef stopServiceBtn;
  kit::BarButtonItemRef disableDimBtn;
  kit::BarButtonItemRef enableDimBtn;
  std::shared_ptr<CustomSpinningGearView> spinningGear;
  std::shared_ptr<kit::WebView> statusHtmlLabel;
  std::string inactiveHTML;
  std::string activeHTML;
  // The start has been decided: the overlay comes down; `started` tells whether the run
  // serves (else the "Error" alert).
  void StartDecided(bool started);

  TervanePrefs* prefs = nullptr;
  ServiceCore* core_ = nullptr;
  bool active_ = false;                              // the run serves and has not been told to stop
  bool startPending_ = false;                        // a start waits for its outcome
  std::chrono::steady_clock::time_point startedAt_;  // when the latest start was tapped
};
