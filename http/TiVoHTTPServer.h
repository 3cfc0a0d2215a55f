// The listening side of the TiVoConnect HTTP service. One instance lives for the whole
// process; each start of the service performs one run (ServeForever) on a thread of its
// own: listen on the port setting, load fresh photo and music catalogues, then accept
// connections and serve each on a detached handler thread until stop.
//
// Threads: initialize and the setters run on the main thread before any run. The
// run-state flags are atomics written by the run's thread (and stopFlag by stop) and
// read by anyone. The providers are shared with the run's handlers, which may outlive
// the run.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "prefs/TivoDevice.h"
#include "http/ConnectionLimit.h"
#include "photos/RenderSlots.h"

class Beacon;
class Music;
class Photos;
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

  // One run; returns when it ends (bind, listen or accept failure, or stop).
  void ServeForever();
  // Ends the current run: the blocked accept returns at once.
  void stop();

  bool isStarted() const { return isStarted_; }
  bool isStopped() const { return isStopped_; }
  bool isRunning() const { return isRunning_; }

  // The providers of the latest run, once their catalogues are loaded (nothing before).
  std::shared_ptr<Photos> GetPhotos() const;
  std::shared_ptr<Music> GetMusic() const;
  // The port the current run listens on (the system's choice when the setting is 0).
  int GetListeningPort() const { return listeningPort_; }

 private:
  void EndRun();

  Beacon* beacon = nullptr;
  mutable std::mutex sockMutex_;  // guards sock between the run and stop
  int sock = -1;
  int clientSock = -1;
  RenderSlots renderSlots;  // bounds the photo renders of every run at once
  std::atomic<bool> stopFlag{false};
  std::atomic<bool> isStarted_{false};
  std::atomic<bool> isStopped_{false};
  std::atomic<bool> isRunning_{true};
  TervanePrefs* prefs = nullptr;
  mutable std::mutex providersMutex_;           // guards photos and music
  std::shared_ptr<Photos> photos;
  std::shared_ptr<Music> music;
  std::atomic<int> listeningPort_{0};
  std::shared_ptr<ConnectionLimit> connections_ = std::make_shared<ConnectionLimit>(kMaxConnections);
};
