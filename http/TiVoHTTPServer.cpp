#include "http/TiVoHTTPServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "http/Connection.h"
#include "http/ConnectionWorkers.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace {

// Why `port` cannot be listened on, in words a person understands.
std::string PortProblem(int port, int error) {
  if (error == EADDRINUSE) {
    return "Port " + std::to_string(port) +
           " is already in use by another program: stop that program, or choose another port in Settings.";
  }
  if (error == EACCES) {
    return "Port " + std::to_string(port) + " needs privileges Tervane does not have (ports below 1024 do).";
  }
  return "Port " + std::to_string(port) + " cannot be used: " + std::generic_category().message(error) + ".";
}

}  // namespace

TiVoHTTPServer::~TiVoHTTPServer() {
  std::lock_guard lock(sockMutex_);
  if (listener_ >= 0) close(listener_);
}

std::optional<std::string> TiVoHTTPServer::Listen(int port) {
  Log(Level::Info, "TiVoHTTPServer entering server loop..");
  askedPort_ = port;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const char* step = nullptr;
  if (bind(listener, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
    step = "bind";
  } else if (listen(listener, kBacklog) != 0) {
    step = "listen";
  }
  if (step) {
    const std::string reason = PortProblem(port, errno);
    Log(Level::Error, "TiVoHTTPServer initialize, %s error: %s", step, reason.c_str());
    close(listener);
    return reason;
  }
  struct sockaddr_in bound {};
  socklen_t boundLength = sizeof bound;
  getsockname(listener, reinterpret_cast<struct sockaddr*>(&bound), &boundLength);
  port_ = ntohs(bound.sin_port);
  std::lock_guard lock(sockMutex_);
  listener_ = listener;
  // A stop that came while the port was claimed shuts the new socket down too.
  if (stopped_) shutdown(listener_, SHUT_RDWR);
  return std::nullopt;
}

void TiVoHTTPServer::Serve(const ProviderSnapshot& providers) {
  int listener;
  {
    std::lock_guard lock(sockMutex_);
    listener = listener_;
  }
  if (listener < 0 || stopped_) return;
  Log(Level::Info, "Accepting clients on TCP port %d.", askedPort_);
  accepting_ = true;
  connections_->Open();
  // One thread more than the connection cap: when every connection is taken, one still
  // accepts, so an idle connection can be closed to make room for a new one.
  ConnectionWorkers threads(listener, kMaxConnections + 1, [this, &providers](int client, const sockaddr_in& peer) {
    Log(Level::Debug, "HTTP Server, accepted client.");
    std::optional<uint64_t> ticket = connections_->Admit(client, peer.sin_addr.s_addr);
    if (!ticket) {
      close(client);
      return;
    }
    Connection connection(client);
    connection.setBeacon(beacon_);
    connection.setPeer(peer);
    connection.setTervanePrefs(prefs_);
    connection.setProviders(providers.Current());
    connection.setConnectionTicket(connections_, *ticket);
    connection.Serve();
  });
  const int error = threads.Run();
  // Stop shuts the socket down, which Linux reports as EINVAL.
  if (stopped_) {
    Log(Level::Debug, "accept aborted");
  } else {
    Log(Level::Error, "accept error, errno=%d", error);
  }
  // Every connection still open ends now: a blocked read or send returns at once.
  connections_->ShutdownAll();
  threads.JoinAll();
  accepting_ = false;
}

void TiVoHTTPServer::Stop() {
  stopped_ = true;
  std::lock_guard lock(sockMutex_);
  // Closing alone does not wake a blocked accept on Linux; shutting the socket down
  // does. The descriptor is closed with the server, once its accepts have returned.
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
  // Connections under way end too, so every pool thread gets back to its accept.
  connections_->ShutdownAll();
}
