// The Share tab: starts and stops the service, switches the screen dimming, and shows
// a black status page saying whether the service is active and where the TiVo lists
// the shared containers. The start/stop logic is the ServiceController's; this screen
// is its display (and logs each step, so a run without a screen reads the same).
//
// Threads: main loop only; the service controller's reports are posted to it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/kit/ViewController.h"
#include "platform/kit/WebView.h"
#include "service/LogDisplay.h"
#include "service/ServiceController.h"
#include "ui/CustomSpinningGearView.h"

class SharingService;
class TervanePrefs;

class ShareViewController : public kit::ViewController, public kit::WebViewDelegate, public ServiceDisplay {
 public:
  static constexpr const char* kInactiveHTML =
      "<html><body bgcolor=\"black\"><font color=\"white\">The <b>Tervane</b> Service is currently "
      "inactive.<br/><br/>Select <b><i>Start Service</i></b> to begin sharing content with your "
      "TiVo.</font></body></html>";
  static constexpr const char* kErrorMessage = "An error occurred while attempting to start the service.";
  // After the message when the reason is not known.
  static constexpr const char* kUnknownFailureAdvice = "If this problem persists, restart Tervane.";

  // The page while the service runs, with the two container names HTML-escaped.
  static std::string ActiveHTML(const std::string& photosContainer, const std::string& musicContainer);

  // Not owned; outlives the screen. Called once, before the view is built.
  void setSharingService(SharingService* service);
  // Told of each start's outcome, after the screen shows it: whether it started, and why
  // not (empty when unknown). None by default.
  void setStartDecided(std::function<void(bool started, const std::string& reason)> decided);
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
  // Always true: no network check is made.
  bool isWifiActive();
  // Shows the status page of the service's state with how sharing is doing now; done
  // every second while the screen exists, so a person sees it change.
  void ShowStatus();

  // ServiceDisplay: the outcomes the service controller reports.
  void ServiceStarting() override;
  void ServiceStartDecided(bool started) override;
  void ServiceStopping() override;
  void ServiceStopped() override;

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
  TervanePrefs* prefs = nullptr;
  SharingService* sharing_ = nullptr;
  bool active_ = false;  // the run has started and not been stopped
  std::unique_ptr<ServiceController> service_;
  LogDisplay log_;
  std::function<void(bool started, const std::string& reason)> startDecided_;
};
