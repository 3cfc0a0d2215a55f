#include "service/SharingService.h"

#include "prefs/TervanePrefs.h"
#include "service/SharedMedia.h"

SharingService::SharingService(TervanePrefs& prefs, platform::RunLoop& loop)
    : prefs_(prefs), beacon_(loop), bonjour_(prefs), library_(prefs, renderSlots_) {
  beacon_.setTervanePrefs(&prefs_);
  server_.initialize();
  server_.setTervanePrefs(&prefs_);
  server_.setBeacon(&beacon_);
  server_.setProviderLoader([this] { return library_.Load(); });
}

SharingService::~SharingService() { End(); }

void SharingService::End() {
  Stop();
  if (run_.joinable()) run_.join();
}

uint64_t SharingService::Start() {
  beacon_.start();
  // One run at a time: a run still going is stopped first. A stopped run ends promptly,
  // its accept and its connections woken.
  if (run_.joinable()) {
    server_.stop();
    run_.join();
  }
  const uint64_t run = ++runs_;
  server_.setRunObserver([this, run](bool accepting) {
    // Announced only while connections are taken: never a server that failed to start.
    if (accepting) {
      bonjour_.Announce();
      library_.Follow([this](std::shared_ptr<const ContentProviders> providers) {
        server_.ReplaceProviders(std::move(providers));
      });
    } else {
      bonjour_.Withdraw();
      library_.Stop();
    }
    if (observer_) observer_(run, accepting);
  });
  run_ = std::jthread([this] { server_.ServeForever(); });
  return run;
}

void SharingService::Stop() {
  beacon_.stop();
  bonjour_.Withdraw();
  library_.Stop();
  server_.stop();
}
