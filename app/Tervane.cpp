#include "app/Tervane.h"

#include "kit/Application.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "os/runloop/application.h"

using os::Level;
using os::Log;

void Tervane::applicationDidFinishLaunching() {
  Log(Level::Debug, "Tervane, applicationDidFinishLaunching..");
  prefs_ = std::make_unique<TervanePrefs>();
  prefs_->LoadPreferences();
  loadedPrefs_ = prefs_.get();
  // --transfers first; else the setting, when there is one.
  if (const std::string folder = prefs_->GetTransfersFolder();
      !folder.empty() && !os::fs::IsMounted(os::fs::kTransfersFolder)) {
    os::fs::Mount(os::fs::kTransfersFolder, folder);
    Log(Level::Info, "Recordings from the TiVos go into %s (Transfers.Folder)", folder.c_str());
  }
  // The process's file system, as the launch options set it up, and its music library.
  core_ =
      std::make_unique<ServiceCore>(*prefs_, os::RunLoop::Main(), os::fs::Process(), library::MusicLibrary::Shared());
  api_ = std::make_unique<TransfersApi>(core_->transfers());
  if (screenAddress_) {
    screens_ = std::make_unique<TervaneScreens>(*core_, *prefs_);
    screen_ = std::make_unique<kit::Screen>(kit::Application::Shared(), *screenAddress_);
    screen_->ServeApi([api = api_.get()](const ApiCall& call) { return api->Answer(call); });
    if (screen_->Start()) WriteApiToken();
  }
  Log(Level::Info, "Tervane ready (device root %s)", os::fs::DeviceRoot().c_str());
  // What a first run needs to know: sharing waits to be started, and where from.
  if (startService_) {
    Log(Level::Info, "Sharing starts now (--start)");
    EndIfTheStartFails();
    core_->Start();
  } else if (screen_ && !screen_->Url().empty()) {
    Log(Level::Info, "Sharing is off: open %s and press Start Service, or launch with --start", screen_->Url().c_str());
  } else {
    Log(Level::Info, "Sharing is off and there is no screen: launch with --start to share");
  }
}

void Tervane::WriteApiToken() {
  const std::string folder(kApiTokenPath, std::string_view(kApiTokenPath).rfind('/'));
  if (os::fs::Process().MakeDirectories(folder, 0700) &&
      os::fs::Process().WriteFileAtomically(kApiTokenPath, screen_->ApiToken() + "\n", 0600)) {
    Log(Level::Info, "Scripts reach the transfers at %sapi/ with the token in %s%s", screen_->Url().c_str(),
        os::fs::DeviceRoot().c_str(), kApiTokenPath);
  } else {
    Log(Level::Error, "The API token cannot be written to %s: scripts cannot use the transfers", kApiTokenPath);
  }
}

void Tervane::EndIfTheStartFails() {
  core_->Observe([this, decided = false](ServiceState state) mutable {
    if (decided) return;
    if (state == ServiceState::kServing) decided = true;
    if (state != ServiceState::kStopped) return;
    decided = true;
    const std::string reason = core_->LastFailure();
    Log(Level::Error, "Sharing could not start, so Tervane ends with status %d: %s", kStartFailedStatus,
        reason.empty() ? "the lines above say why" : reason.c_str());
    os::EndApplication(kStartFailedStatus);
  });
}

void Tervane::applicationWillTerminate() {
  Log(Level::Info, "applicationWillTerminate.. saving prefs.");
  // Saved before anything that could block, so a stuck teardown loses nothing.
  if (prefs_) prefs_->SavePreferences();
  // A script waiting for a TiVo's list holds the screen's stop no longer.
  if (core_) core_->transfers().Close();
  if (screen_) screen_->Stop();
  if (core_) core_->End();
}

void Tervane::applicationMustEndNow() {
  Log(Level::Error, "Tervane did not end in time; saving prefs and ending now.");
  // One read into a local, so the pointer tested is the pointer used.
  if (TervanePrefs* loaded = loadedPrefs_) loaded->SavePreferences();
}
