// Serves exactly one accepted TCP connection on the thread that calls Serve: reads the
// request head through the parser (bounded in size and in the wait for each byte), asks
// the dispatch for the reply, writes it, closes the connection, and then registers the
// client, so no beacon exchange ever holds a reply up.
//
// A connection is configured by its setters, then Serve runs once. It is the only user of
// its own fields and socket; the providers, beacon and preferences it holds are shared.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/ConnectionLimit.h"
#include "http/HttpRequest.h"
#include "http/RequestParser.h"
#include "tivo/ContentProviders.h"

class Beacon;
class TervanePrefs;

class Connection {
 public:
  // A wait longer than this for the next byte of the head, and the request is dropped.
  static constexpr std::chrono::seconds kIdleLimit{30};
  // How long a send may wait without the peer taking a byte before the reply is given up.
  // A paused TiVo stops reading and resumes where it was, so this outlasts any ordinary
  // pause; a peer that stops reading for good loses its place sooner when room is needed
  // (ConnectionLimit).
  static constexpr std::chrono::minutes kSendStallLimit{10};

  // The connection owns `socket` from here on and closes it.
  explicit Connection(int socket) : socket_(socket) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void setBeacon(Beacon* value) { beacon_ = value; }
  // The peer's address as accept gave it; without it the connection asks the socket.
  void setPeer(const sockaddr_in& value) { peer_ = value; }
  void setProviders(std::shared_ptr<const ContentProviders> value) { providers_ = std::move(value); }
  void setTervanePrefs(TervanePrefs* value) { prefs_ = value; }
  void setIdleLimit(std::chrono::milliseconds value) { idleLimit_ = value; }
  void setSendStallLimit(std::chrono::milliseconds value) { sendStallLimit_ = value; }
  // The server's connection cap and this connection's ticket: the connection reports
  // when its head has been read and when it ends.
  void setConnectionTicket(std::shared_ptr<ConnectionLimit> limit, uint64_t ticket) {
    connectionLimit_ = std::move(limit);
    connectionTicket_ = ticket;
  }

  // Peer address, request, reply, close, registration.
  void Serve();

  // The head as read (for tests): empty before Serve.
  const HttpRequest& request() const { return parser_.request(); }
  // The client's dotted IPv4 address, once Serve has found it.
  const std::optional<std::string>& address() const { return address_; }

 private:
  // Feeds the parser until the head is complete, broken, or the peer went quiet or away;
  // the reason when it went quiet or away mid-head.
  std::optional<std::string> ReadHead();
  // Writes `reply`, ends the sending side, and reads what is left of the request, so the
  // peer gets the reply rather than a reset for data it sent that nobody read.
  void RefuseWith(std::string_view reply);
  void Close();

  int socket_;
  std::optional<sockaddr_in> peer_;
  std::optional<std::string> address_;
  Beacon* beacon_ = nullptr;
  TervanePrefs* prefs_ = nullptr;
  std::shared_ptr<const ContentProviders> providers_;
  std::chrono::milliseconds idleLimit_ = kIdleLimit;
  std::chrono::milliseconds sendStallLimit_ = kSendStallLimit;
  RequestParser parser_;
  std::shared_ptr<ConnectionLimit> connectionLimit_;
  uint64_t connectionTicket_ = 0;
};
