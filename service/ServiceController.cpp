#include "service/ServiceController.h"

#include <thread>

#include "discovery/Beacon.h"
#include "http/TiVoHTTPServer.h"
#include "platform/log/log.h"

using platform::Level;
using platform::Log;

ServiceController::ServiceController(Beacon& beacon, TiVoHTTPServer& httpd, ServiceDisplay& display,
                                     platform::RunLoop& loop)
    : beacon_(beacon), httpd_(httpd), display_(display), loop_(loop) {}

void ServiceController::StartTivoService() {
  Log(Level::Debug, "starting tivo service..");
  display_.ServiceStarting();
  beacon_.start();
  std::thread([this] { httpd_.ServeForever(); }).detach();
  std::thread([this] { StartTivoServiceThread(); }).detach();
}

void ServiceController::StartTivoServiceThread() {
  std::this_thread::sleep_for(pollInterval_);
  while (!httpd_.isStarted() && httpd_.isRunning()) std::this_thread::sleep_for(pollInterval_);
  bool started = httpd_.isStarted();
  loop_.Post([this, started] { display_.ServiceStartDecided(started); });
}

void ServiceController::StopTivoService() {
  Log(Level::Debug, "stopping tivo service..");
  display_.ServiceStopping();
  beacon_.stop();
  httpd_.stop();
  std::thread([this] { StopTivoServiceThread(); }).detach();
}

void ServiceController::StopTivoServiceThread() {
  std::this_thread::sleep_for(pollInterval_);
  while (!httpd_.isStopped()) std::this_thread::sleep_for(pollInterval_);
  loop_.Post([this] { display_.ServiceStopped(); });
}
