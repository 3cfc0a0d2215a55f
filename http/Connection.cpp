#include "http/Connection.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "http/ClientRegistration.h"
#include "http/Dispatch.h"
#include "http/ReplyWriter.h"
#include "os/log/log.h"
#include "prefs/TervanePrefs.h"

using os::Level;
using os::Log;

namespace {

// After refusing a request, at most this much of the rest of it is read and dropped.
constexpr size_t kMaxDrainBytes = size_t{1} << 20;

struct timeval TimeValueOf(std::chrono::milliseconds span) {
  struct timeval value {};
  value.tv_sec = static_cast<time_t>(span.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((span.count() % 1000) * 1000);
  return value;
}

}  // namespace

Connection::~Connection() { Close(); }

void Connection::Close() {
  // Released first: once closed, the descriptor's number may be another file's.
  if (connectionLimit_) connectionLimit_->Release(connectionTicket_);
  connectionLimit_.reset();
  if (socket_ >= 0) {
    close(socket_);
    socket_ = -1;
  }
}

void Connection::Serve() {
  struct sockaddr_in peer = peer_.value_or(sockaddr_in{});
  int rc = 0;
  if (!peer_) {
    socklen_t length = sizeof peer;
    rc = getpeername(socket_, reinterpret_cast<struct sockaddr*>(&peer), &length);
  }
  if (rc == 0 && peer.sin_family == AF_INET) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    address_ = text;
    Log(Level::Info, "Client connected from %s", text);
  } else {
    Log(Level::Info, "Unknown client connected, rc = [%d].", rc);
  }
  // Every read of the head waits at most the idle limit for its next bytes; every send of
  // the reply, sendfile included, gives up once the peer has taken nothing for the stall
  // limit.
  const struct timeval idle = TimeValueOf(idleLimit_);
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
  const struct timeval stall = TimeValueOf(sendStallLimit_);
  setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);

  const std::optional<std::string> lost = ReadHead();
  if (connectionLimit_) connectionLimit_->HeadDone(connectionTicket_);
  const std::string from = address_.value_or("");
  if (lost) {
    Log(Level::Error, "Request from %s dropped: %s", from.c_str(), lost->c_str());
  } else if (parser_.state() == RequestParser::State::kRequestTooLong) {
    Log(Level::Error, "Request from %s refused: request line longer than %zu bytes", from.c_str(),
        RequestParser::kMaxLineBytes);
    RefuseWith("HTTP/1.0 414 Request-URI Too Long\r\n\r\n");
  } else if (parser_.state() == RequestParser::State::kBroken) {
    Log(Level::Error, "Request from %s dropped: %s", from.c_str(), std::string(parser_.problem()).c_str());
  } else if (const HttpRequest& request = parser_.request(); request.method == "GET") {
    Log(Level::Info, "%s - GET %s", from.c_str(), request.target.c_str());
    const ShareNames names{prefs_ ? prefs_->GetPhotosContainer() : std::string(),
                           prefs_ ? prefs_->GetMusicContainer() : std::string()};
    Reply reply = Dispatch(request, providers_.get(), names);
    ReplyWriter(socket_, address_.value_or("A client"), sendStallLimit_).Send(reply);
    Close();
    ClientRegistration(prefs_, beacon_).Register(request, address_);
  }
  Close();
}

std::optional<std::string> Connection::ReadHead() {
  char buffer[4096];
  while (parser_.state() == RequestParser::State::kReading) {
    const ssize_t count = recv(socket_, buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      return errno == EAGAIN || errno == EWOULDBLOCK ? "idle too long" : std::system_category().message(errno);
    }
    if (count == 0) {
      parser_.Finish();
      break;
    }
    // Only a GET's head is ever read; what follows it is nobody's.
    parser_.Feed(std::string_view(buffer, static_cast<size_t>(count)));
  }
  return std::nullopt;
}

void Connection::RefuseWith(std::string_view reply) {
  ReplyWriter(socket_, address_.value_or("A client"), sendStallLimit_).Write(reply);
  shutdown(socket_, SHUT_WR);
  char discard[4096];
  size_t drained = 0;
  ssize_t count;
  while (drained < kMaxDrainBytes && (count = recv(socket_, discard, sizeof discard, 0)) > 0) {
    drained += static_cast<size_t>(count);
  }
}
