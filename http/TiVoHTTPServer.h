// The listening side of the TiVoConnect HTTP service, for one run of the service: Listen
// claims the port, Serve accepts and serves connections on the pool's threads
// (ConnectionWorkers) until Stop, each with the providers the snapshot holds as it starts.
//
// Threads: Listen and Serve run on the run's thread, one after the other; Stop and the
// getters on any thread. Serve returns only once every connection thread it started has
// ended: Stop wakes them all. A stop that comes before Serve makes Serve return at once.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/ConnectionLimit.h"
#include "tivo/ProviderSnapshot.h"

class Beacon;
class TervanePrefs;

class TiVoHTTPServer {
 public:
  // A burst of connections waits in the kernel's queue rather than on SYN retries.
  static constexpr int kBacklog = SOMAXCONN;
  static constexpr int kMaxConnections = 256;

  // Both may be null: then no client is registered and the root lists unnamed shares.
  TiVoHTTPServer(TervanePrefs* prefs, Beacon* beacon) : prefs_(prefs), beacon_(beacon) {}
  ~TiVoHTTPServer();
  TiVoHTTPServer(const TiVoHTTPServer&) = delete;
  TiVoHTTPServer& operator=(const TiVoHTTPServer&) = delete;

  // Binds every IPv4 address at `port` (0: the system's choice) and listens. Nothing when
  // it does; else why not, in words for a person ("Port 9032 is already in use by another
  // program: ..."), also in the log.
  std::optional<std::string> Listen(int port);
  // Accepts and serves until Stop (or an accept fails for good). Listen must have succeeded.
  void Serve(const ProviderSnapshot& providers);
  // Ends Serve, or keeps it from starting: the blocked accept and every connection's
  // read or send return at once.
  void Stop();

  // The port listened on (the system's choice when 0 was asked for); 0 before Listen.
  int port() const { return port_; }
  // Between the start of Serve and its end.
  bool isAccepting() const { return accepting_; }
  // Once Stop has been called.
  bool isStopped() const { return stopped_; }

 private:
  TervanePrefs* prefs_;
  Beacon* beacon_;
  std::mutex sockMutex_;  // guards listener_ between the run and Stop
  int listener_ = -1;
  int askedPort_ = 0;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> accepting_{false};
  std::atomic<int> port_{0};
  std::shared_ptr<ConnectionLimit> connections_ = std::make_shared<ConnectionLimit>(kMaxConnections);
};
