// Starts and stops the service: the beacon's broadcasts and one server run. A start
// waits in the background, looking at the server's run-state flags once a second,
// until the run is ready or has ended, and then reports the outcome; a stop waits
// likewise until the run has ended. The Share screen drives it and shows what it
// reports; without a screen the outcome goes to the log.
//
// Threads: StartTivoService and StopTivoService run on the main run loop. Each start
// starts two detached threads (the server run and the start waiter), each stop one
// (the stop waiter). The waiters only sleep and read flags; every report is posted to
// the main run loop. The controller, beacon and server must outlive the waiters.
#pragma once

#include <chrono>

#include "platform/runloop/runloop.h"

class Beacon;
class TiVoHTTPServer;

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
  ServiceController(Beacon& beacon, TiVoHTTPServer& httpd, ServiceDisplay& display,
                    platform::RunLoop& loop = platform::RunLoop::Main());

  // "Start Service": overlay, beacon start, a server run and its waiter.
  void StartTivoService();
  // "Stop Service": beacon and server stop, and the stop waiter.
  void StopTivoService();

  // Test seam: how often the waiters look at the flags (one second in the product).
  void setPollInterval(std::chrono::milliseconds value) { pollInterval_ = value; }

 private:
  void StartTivoServiceThread();
  void StopTivoServiceThread();

  Beacon& beacon_;
  TiVoHTTPServer& httpd_;
  ServiceDisplay& display_;
  platform::RunLoop& loop_;
  std::chrono::milliseconds pollInterval_{1000};
};
