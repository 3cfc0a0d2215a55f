#include "http/TiVoHTTPServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "http/Connection.h"
#include "http/ConnectionWorkers.h"
#include "platform/log/log.h"
#include "prefs/TervanePrefs.h"
#include "tivo/IntegerValue.h"

using platform::Level;
using platform::Log;

void TiVoHTTPServer::initialize() {
  stopFlag = false;
  isStopped_ = false;
  isStarted_ = false;
  isRunning_ = true;
  std::lock_guard lock(sockMutex_);
  sock = -1;
}

void TiVoHTTPServer::setTervanePrefs(TervanePrefs* value) { prefs = value; }

std::shared_ptr<const ContentProviders> TiVoHTTPServer::GetProviders() const {
  std::lock_guard lock(providersMutex_);
  return providers_;
}

void TiVoHTTPServer::ReplaceProviders(std::shared_ptr<const ContentProviders> providers) {
  std::lock_guard lock(providersMutex_);
  providers_ = std::move(providers);
}

void TiVoHTTPServer::EndRun() {
  isStarted_ = false;
  isStopped_ = true;
  isRunning_ = false;
  if (runObserver_) runObserver_(false);
}

std::string TiVoHTTPServer::LastFailure() const {
  std::lock_guard lock(failureMutex_);
  return lastFailure_;
}

void TiVoHTTPServer::ServeForever() {
  Log(Level::Info, "TiVoHTTPServer entering server loop..");
  stopFlag = false;
  isStarted_ = false;
  isStopped_ = false;
  isRunning_ = true;

  connections_->Open();
  int port = IntegerValue(prefs->GetNetworkPort());
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  {
    std::lock_guard lock(sockMutex_);
    sock = listener;
  }
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

  {
    std::lock_guard lock(failureMutex_);
    lastFailure_.clear();
  }
  // A start that fails says why in words a person understands, in the log and on screen.
  auto fail = [&](const char* step, int error) {
    std::string reason;
    if (error == EADDRINUSE) {
      reason = "Port " + std::to_string(port) +
               " is already in use by another program: stop that program, or choose another port in Settings.";
    } else if (error == EACCES) {
      reason = "Port " + std::to_string(port) + " needs privileges Tervane does not have (ports below 1024 do).";
    } else {
      reason = "Port " + std::to_string(port) + " cannot be used: " + std::generic_category().message(error) + ".";
    }
    Log(Level::Error, "TiVoHTTPServer initialize, %s error: %s", step, reason.c_str());
    {
      std::lock_guard lock(failureMutex_);
      lastFailure_ = reason;
    }
    std::lock_guard lock(sockMutex_);
    if (sock >= 0) close(sock);
    sock = -1;
    EndRun();
  };
  if (bind(listener, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
    fail("bind", errno);
    return;
  }
  if (listen(listener, kBacklog) != 0) {
    fail("listen", errno);
    return;
  }
  struct sockaddr_in bound {};
  socklen_t boundLength = sizeof bound;
  getsockname(listener, reinterpret_cast<struct sockaddr*>(&bound), &boundLength);
  listeningPort_ = ntohs(bound.sin_port);

  ReplaceProviders(loadProviders_ ? loadProviders_() : std::make_shared<const ContentProviders>());
  Log(Level::Info, "Accepting clients on TCP port %d.", port);

  // One thread more than the connection cap: when every connection is taken, one still
  // accepts, so an idle connection can be closed to make room for a new one.
  ConnectionWorkers threads(listener, kMaxConnections + 1, [this](int client, const sockaddr_in& peer) {
    Log(Level::Debug, "HTTP Server, accepted client.");
    std::optional<uint64_t> ticket = connections_->Admit(client, peer.sin_addr.s_addr);
    if (!ticket) {
      close(client);
      return;
    }
    Connection connection(client);
    connection.setBeacon(beacon);
    connection.setPeer(peer);
    connection.setTervanePrefs(prefs);
    connection.setProviders(GetProviders());
    connection.setConnectionTicket(connections_, *ticket);
    connection.Serve();
  });
  if (!isStarted_.exchange(true) && runObserver_) runObserver_(true);
  const int error = threads.Run();
  // stop shuts the socket down, which Linux reports as EINVAL.
  if (stopFlag) {
    Log(Level::Debug, "accept aborted");
  } else {
    Log(Level::Error, "accept error, sock=-1, errno=%d", error);
  }
  // Every connection still open ends now: a blocked read or send returns at once.
  connections_->ShutdownAll();
  threads.JoinAll();

  {
    std::lock_guard lock(sockMutex_);
    if (sock == listener) sock = -1;
  }
  close(listener);
  EndRun();
}

void TiVoHTTPServer::stop() {
  stopFlag = true;
  std::lock_guard lock(sockMutex_);
  // Closing alone does not wake a blocked accept on Linux; shutting the socket down
  // does. The run's thread closes the descriptor once its accepts have returned.
  if (sock >= 0) shutdown(sock, SHUT_RDWR);
  sock = -1;
  // Connections under way end too, so every pool thread gets back to its accept.
  connections_->ShutdownAll();
}
