// The service: everything that runs while sharing is on (the beacons, the Bonjour
// announcement, the HTTP server, the shared media kept current), as one object the
// application owns and starts, with explicit states: Stopped → Loading → Serving →
// Stopping → Stopped. A run claims the port, loads every catalogue, publishes them, and
// only then accepts connections; a failure to claim the port ends the run in Stopped with
// the reason. A screen, when there is one, is a client of the commands and the status.
//
// Threads: the commands (Start, Stop, End) and the observers' reports are on the main run
// loop; a run's work is on a thread of its own (the run's), which the core joins before a
// new run and when it ends; Status and the getters answer on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/Beacon.h"
#include "http/TiVoHTTPServer.h"
#include "os/runloop/runloop.h"
#include "photos/RenderSlots.h"
#include "service/BonjourAnnouncer.h"
#include "service/LiveLibrary.h"
#include "service/ServiceState.h"
#include "service/SharingStatus.h"
#include "service/TransferDesk.h"
#include "tivo/ProviderSnapshot.h"
#include "transfers/TransferQueue.h"

class TervanePrefs;

class ServiceCore {
 public:
  // The shared folders are read through `files`, and the music library's tracks come from
  // `musicLibrary`; both outlive the core.
  explicit ServiceCore(TervanePrefs& prefs, os::RunLoop& loop = os::RunLoop::Main(),
                       os::fs::FileSystem& files = os::fs::Process(),
                       library::MusicLibrary& musicLibrary = library::MusicLibrary::Shared());
  // Ends the run and waits for it.
  ~ServiceCore();
  ServiceCore(const ServiceCore&) = delete;
  ServiceCore& operator=(const ServiceCore&) = delete;

  // Beacons at once and every interval, and a new run with the settings of now (a run
  // still going is stopped and waited for first).
  void Start();
  // Beacons and the announcement stop; the run is told to end and ends on its thread.
  void Stop();
  // Stop, then waits until the run has ended, its connections with it.
  void End();

  // Told on the main loop of every change of the latest run's state, in order, from the
  // Loading of a Start to the Stopped it ends in; a Stop with no run under way is told
  // Stopped at once. Add observers before the first Start.
  using Observer = std::function<void(ServiceState)>;
  void Observe(Observer observer) { observers_.push_back(std::move(observer)); }

  ServiceState state() const;
  // Why the latest run could not start, in words; empty when it did not fail.
  std::string LastFailure() const;
  // The facts of the status page.
  SharingStatus Status() const;

  Beacon& beacon() { return beacon_; }
  // The TiVos' lists, the transfers and the series rules.
  TransferDesk& transfers() { return desk_; }
  const LiveLibrary& library() const { return library_; }
  // The port the run listens on; 0 when it does not.
  int port() const;

 private:
  // The body of run number `run` on its thread.
  void Run(uint64_t run, const std::shared_ptr<TiVoHTTPServer>& server, int port);
  // Sets the state of run number `run` and tells it, when it changes it.
  void Enter(uint64_t run, ServiceState state);
  // Tells the observers on the main loop, unless a newer run has begun by then.
  void Tell(uint64_t run, ServiceState state);
  // Stops the run's server and following, and waits for its thread; main loop.
  void JoinRun();

  // The folders given at launch, each with what is wrong with it.
  std::vector<SharingStatus::Folder> SharedFolders() const;
  std::vector<std::string> FindingProblems() const;

  TervanePrefs& prefs_;
  os::RunLoop& loop_;
  os::fs::FileSystem& files_;
  Beacon beacon_;
  RenderSlots renderSlots_;  // bounds the photo renders of every run at once
  // Finished photo renders, kept across runs below the device root.
  library::cache::RenderCache renderCache_{"/var/mobile/Library/Caches/Tervane/Renders", 256ull << 20, files_};
  BonjourAnnouncer bonjour_;
  LiveLibrary library_;      // the shared media of the run, kept current while it serves
  ProviderSnapshot served_;  // what the server's connections take; published by the run and the library
  std::vector<Observer> observers_;
  uint64_t runs_ = 0;         // runs started so far; main loop only
  bool stopAsked_ = false;    // a Stop came since the latest Start; main loop only
  mutable std::mutex mutex_;  // guards the three below
  ServiceState state_ = ServiceState::kStopped;
  std::string failure_;
  std::shared_ptr<TiVoHTTPServer> server_;  // the latest run's
  std::jthread run_;
  // The transfers from the TiVos, into the Transfers folder, kept across restarts: they run
  // whether sharing is on or not. After everything they use: their threads end, and are
  // joined, before it goes.
  TransferQueue transfers_;
  TransferDesk desk_;  // after the queue it fills, so it goes first
  // Shared with the reports in flight, so one that arrives after the core has gone does nothing.
  std::shared_ptr<ServiceCore*> self_ = std::make_shared<ServiceCore*>(this);
};
