// The listening side of the TiVoConnect HTTP service. Each start of the service performs
// one run (ServeForever) on a thread of its own: listen on the port setting, load fresh
// content providers through the provider loader, then accept and serve connections on
// the run's thread and its helpers (ConnectionWorkers) until stop.
//
// Threads: initialize and the setters run before any run. The run-state flags are
// atomics written by the run's thread (and stopFlag by stop) and read by anyone. A run
// ends only when every connection thread it started has ended: stop wakes them all.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "http/ConnectionLimit.h"
#include "tivo/ContentProviders.h"

class Beacon;
class TervanePrefs;

class TiVoHTTPServer {
 public:
  // A burst of connections waits in the kernel's queue rather than on SYN retries.
  static constexpr int kBacklog = SOMAXCONN;
  static constexpr int kMaxConnections = 256;

  TiVoHTTPServer() = default;
  TiVoHTTPServer(const TiVoHTTPServer&) = delete;
  TiVoHTTPServer& operator=(const TiVoHTTPServer&) = delete;

  // Resets the run state; no listening socket yet.
  void initialize();
  void setTervanePrefs(TervanePrefs* value);
  void setBeacon(Beacon* value) { beacon = value; }
  // Builds the providers of one run with their catalogues loaded; called on the run's
  // thread once it listens. Without one a run serves only the root container.
  using ProviderLoader = std::function<std::shared_ptr<const ContentProviders>()>;
  void setProviderLoader(ProviderLoader value) { loadProviders_ = std::move(value); }
  // Told on the run's thread when the run begins to accept connections (true) and when
  // it has ended (false), whether it ever accepted or not.
  using RunObserver = std::function<void(bool accepting)>;
  void setRunObserver(RunObserver value) { runObserver_ = std::move(value); }

  // One run; returns when it ends (bind, listen or accept failure, or stop).
  void ServeForever();
  // Ends the current run: the blocked accept returns at once.
  void stop();

  bool isStarted() const { return isStarted_; }
  bool isStopped() const { return isStopped_; }
  bool isRunning() const { return isRunning_; }

  // The providers of the latest run, once their catalogues are loaded (nothing before).
  std::shared_ptr<const ContentProviders> GetProviders() const;
  // New providers for the current run (the folders changed): connections accepted from
  // now on use them; those under way keep theirs. Any thread.
  void ReplaceProviders(std::shared_ptr<const ContentProviders> providers);
  // The port the current run listens on (the system's choice when the setting is 0).
  int GetListeningPort() const { return listeningPort_; }
  // Why the last run could not start, in words for a person ("Port 9032 is already in
  // use by another program."); empty when it started.
  std::string LastFailure() const;

 private:
  void EndRun();

  Beacon* beacon = nullptr;
  mutable std::mutex sockMutex_;  // guards sock between the run and stop
  int sock = -1;
  std::atomic<bool> stopFlag{false};
  std::atomic<bool> isStarted_{false};
  std::atomic<bool> isStopped_{false};
  std::atomic<bool> isRunning_{true};
  TervanePrefs* prefs = nullptr;
  ProviderLoader loadProviders_;
  RunObserver runObserver_;
  mutable std::mutex providersMutex_;  // guards providers_
  std::shared_ptr<const ContentProviders> providers_;
  mutable std::mutex failureMutex_;
  std::string lastFailure_;  // guarded by failureMutex_
  std::atomic<int> listeningPort_{0};
  std::shared_ptr<ConnectionLimit> connections_ = std::make_shared<ConnectionLimit>(kMaxConnections);
};
