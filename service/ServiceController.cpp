/*
 * Follows the latest server run by its number. A start or stop request sets pending flags, and the
 * run's reports, posted to the main loop, settle them in RunChanged. The flags have no lock
 * because they are used on that loop alone.
 */
#include "service/ServiceController.h"

#include "platform/log/log.h"
#include "service/SharingService.h"

using platform::Level;
using platform::Log;

ServiceController::ServiceController(SharingService& service, ServiceDisplay& display, platform::RunLoop& loop)
    : service_(service), display_(display), loop_(loop) {
  std::weak_ptr<ServiceController*> self = self_;
  service_.setRunObserver([self, &loop](uint64_t run, bool accepting) {
    loop.Post([self, run, accepting] {
      if (auto controller = self.lock()) (*controller)->RunChanged(run, accepting);
    });
  });
}

void ServiceController::StartTivoService() {
  Log(Level::Debug, "starting tivo service..");
  display_.ServiceStarting();
  startedAt_ = std::chrono::steady_clock::now();
  // A report made before Start returns is only posted, so run_ is set before RunChanged compares
  // it.
  run_ = service_.Start();
  running_ = true;
  startPending_ = true;
  stopPending_ = false;
}

void ServiceController::StopTivoService() {
  Log(Level::Debug, "stopping tivo service..");
  display_.ServiceStopping();
  service_.Stop();
  if (running_) {
    stopPending_ = true;
  } else {
    // No run is left to report its end, so the stop is confirmed from here.
    std::weak_ptr<ServiceController*> self = self_;
    loop_.Post([self] {
      if (auto controller = self.lock()) (*controller)->display_.ServiceStopped();
    });
  }
}

void ServiceController::RunChanged(uint64_t run, bool accepting) {
  if (run != run_) return;
  if (accepting) {
    auto shown = std::chrono::steady_clock::now() - startedAt_;
    // Accepting after 300 ms waits another 700 ms, then calls again. If the run ends meanwhile,
    // startPending_ is already false and the late call shows nothing.
    if (startPending_ && shown < kStartShownAtLeast) {
      std::weak_ptr<ServiceController*> self = self_;
      loop_.PerformAfterDelay(kStartShownAtLeast - shown, [self, run] {
        if (auto controller = self.lock()) (*controller)->RunChanged(run, true);
      });
      return;
    }
    if (startPending_) display_.ServiceStartDecided(true);
    startPending_ = false;
    return;
  }
  running_ = false;
  if (startPending_) display_.ServiceStartDecided(false);
  startPending_ = false;
  if (stopPending_) display_.ServiceStopped();
  stopPending_ = false;
}

std::string ServiceController::StartFailure() const { return service_.server().LastFailure(); }
