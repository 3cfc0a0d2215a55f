// Starts and stops sharing for the Share screen and reports each outcome to its
// display: a start is decided when the server run accepts connections or ends without
// doing so, a stop when the run has ended. The run tells the controller on its own
// thread; every report is posted to the main run loop. Without a screen the outcome
// goes to the log.
//
// Threads: StartTivoService and StopTivoService run on the main run loop, and so does
// every report. The controller outlives the service's runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/runloop/runloop.h"

class SharingService;

// What the service controller shows; every call arrives on the main run loop.
class ServiceDisplay {
 public:
  virtual ~ServiceDisplay() = default;
  // A start was requested: the busy overlay goes up.
  virtual void ServiceStarting() = 0;
  // The start has been decided: the overlay comes down; `started` tells whether the run
  // reached its accept loop (else the "Error" alert).
  virtual void ServiceStartDecided(bool started) = 0;
  // A stop was requested: dimming is allowed again and the overlay comes down.
  virtual void ServiceStopping() = 0;
  // The run has ended after a stop.
  virtual void ServiceStopped() = 0;
};

class ServiceController {
 public:
  // A start that succeeds is reported no sooner than this after it was requested, so the
  // busy overlay stays long enough for a person to see that something happened.
  static constexpr std::chrono::milliseconds kStartShownAtLeast{1000};

  ServiceController(SharingService& service, ServiceDisplay& display,
                    platform::RunLoop& loop = platform::RunLoop::Main());
  ServiceController(const ServiceController&) = delete;
  ServiceController& operator=(const ServiceController&) = delete;

  // "Start Service": overlay, beacons, a server run.
  void StartTivoService();
  // "Stop Service": beacons and server stop.
  void StopTivoService();
  // Why the last start failed, in words; empty when it did not fail.
  std::string StartFailure() const;

 private:
  // Run `run` began to accept connections (true) or ended (false); on the main loop.
  void RunChanged(uint64_t run, bool accepting);

  SharingService& service_;
  ServiceDisplay& display_;
  platform::RunLoop& loop_;
  uint64_t run_ = 0;                                 // the latest run started; reports of older ones are stale
  bool running_ = false;                             // that run has not reported its end
  bool startPending_ = false;                        // a start waits for its outcome
  bool stopPending_ = false;                         // a stop waits for the run's end
  std::chrono::steady_clock::time_point startedAt_;  // when the latest start was requested
  // Shared with the reports in flight, so that one arriving after the controller has
  // gone does nothing.
  std::shared_ptr<ServiceController*> self_ = std::make_shared<ServiceController*>(this);
};
