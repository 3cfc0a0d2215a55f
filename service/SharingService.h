// Everything that runs while sharing is on: the beacons, the Bonjour announcement (while
// the server accepts connections) and one run of the HTTP server with freshly loaded
// content providers. One object owns them all; Start and Stop
// switch sharing on and off, and the object joins the run's thread before a new run
// and when it is destroyed.
//
// Threads: Start, Stop and the destructor run on the beacon's run loop (the main loop).
// The run observer is told on the run's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "discovery/Beacon.h"
#include "http/TiVoHTTPServer.h"
#include "photos/RenderSlots.h"
#include "platform/runloop/runloop.h"
#include "service/BonjourAnnouncer.h"
#include "service/LiveLibrary.h"
#include "service/SharingStatus.h"

class TervanePrefs;

class SharingService {
 public:
  explicit SharingService(TervanePrefs& prefs, platform::RunLoop& loop = platform::RunLoop::Main());
  // Stops sharing and waits for the run to end.
  ~SharingService();
  SharingService(const SharingService&) = delete;
  SharingService& operator=(const SharingService&) = delete;

  // Beacons at once and every interval, and a new server run (after the previous one
  // has ended). Returns the run's number, which its reports carry.
  uint64_t Start();
  // Beacons and the announcement stop; the server's run is told to end and ends on its
  // own thread.
  void Stop();
  // Stop, then waits until the run has ended, its connections with it.
  void End();

  // Told, on the run's thread, when run number `run` begins to accept connections
  // (true) and when it has ended (false). Set before the first Start.
  using RunObserver = std::function<void(uint64_t run, bool accepting)>;
  void setRunObserver(RunObserver observer) { observer_ = std::move(observer); }

  // The facts of the status page; any thread.
  SharingStatus Status() const;

  Beacon& beacon() { return beacon_; }
  const Beacon& beacon() const { return beacon_; }
  TiVoHTTPServer& server() { return server_; }
  const LiveLibrary& library() const { return library_; }

 private:
  TervanePrefs& prefs_;
  Beacon beacon_;
  TiVoHTTPServer server_;
  RenderSlots renderSlots_;  // bounds the photo renders of every run at once
  // Finished photo renders, kept across runs below the device root.
  platform::cache::RenderCache renderCache_{"/var/mobile/Library/Caches/Tervane/Renders", 256ull << 20};
  BonjourAnnouncer bonjour_;
  LiveLibrary library_;  // the shared media of the run, kept current while it accepts
  RunObserver observer_;
  uint64_t runs_ = 0;  // runs started so far

  // The folders given at launch, each with what is wrong with it.
  static std::vector<SharingStatus::Folder> SharedFolders();
  std::vector<std::string> FindingProblems() const;
  std::jthread run_;
};
