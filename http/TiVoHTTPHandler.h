// Serves exactly one accepted TCP connection on a thread of its own: reads one
// HTTP/1.0 request, dispatches a GET to the TiVoConnect commands, the content
// providers or the default page, and closes the connection. It is also the
// HttpDelegate through which the providers write their replies.
//
// A handler is configured by its setters, then ProcessRequest runs once. It is the
// only user of its own fields and socket; the providers, beacon and preferences it
// holds are shared with other handlers.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/ConnectionLimit.h"
#include "tivo/ContentProviders.h"
#include "tivo/HttpDelegate.h"

class Beacon;
class TervanePrefs;
struct TivoDevice;

class TiVoHTTPHandler : public HttpDelegate {
 public:
  // Bounds on a request head: a header line longer than this, more header lines, or a
  // wait longer than the idle limit for the next byte, and the request is dropped
  // unanswered. A request line longer than this is answered 414.
  static constexpr size_t kMaxLineBytes = 8192;
  static constexpr int kMaxHeaderLines = 100;
  static constexpr std::chrono::seconds kIdleLimit{30};
  // How long a connection that is the only one served watches for its request before
  // its read goes to sleep.
  static constexpr std::chrono::microseconds kBriefWait{30};
  // How long a send may wait without the peer taking a byte before the reply is given up.
  // A paused TiVo stops reading and resumes where it was, so this outlasts any ordinary
  // pause; a peer that stops reading for good loses its place sooner when room is needed
  // (ConnectionLimit).
  static constexpr std::chrono::minutes kSendStallLimit{10};

  TiVoHTTPHandler() = default;
  // Closes the connection if it is still open.
  ~TiVoHTTPHandler() override;
  TiVoHTTPHandler(const TiVoHTTPHandler&) = delete;
  TiVoHTTPHandler& operator=(const TiVoHTTPHandler&) = delete;

  void setBeacon(Beacon* value) { beacon = value; }
  // The handler owns the descriptor from here on and closes it.
  void setClientSock(int value) { clientSock = value; }
  // The peer's address as accept gave it; without it the handler asks the socket.
  void setPeer(const sockaddr_in& value) { peer_ = value; }
  void setProviders(std::shared_ptr<const ContentProviders> value) { providers = std::move(value); }
  void setTervanePrefs(TervanePrefs* value);
  void setIdleLimit(std::chrono::milliseconds value) { idleLimit_ = value; }
  void setSendStallLimit(std::chrono::milliseconds value) { sendStallLimit_ = value; }
  // The server's connection cap and this connection's ticket: the handler reports when
  // its head has been read and when it ends.
  void setConnectionTicket(std::shared_ptr<ConnectionLimit> limit, uint64_t ticket) {
    connectionLimit_ = std::move(limit);
    connectionTicket_ = ticket;
  }

  const std::optional<std::string>& GetAddressString() const { return address; }

  // The body of the handler's thread: peer address, request, reply, close.
  void ProcessRequest();
  // Reads the request line and the header lines into cmd, uri, version and the headers.
  void ParseRequest();
  // A parsed GET: the reply, then the client's registration.
  void doGET();
  // Dispatches a parsed GET; writes the reply and closes the connection on every path.
  void Reply();
  // Registers the client named by the request's identity header, exchanging beacons
  // with it when the identity is new. Never changes the reply.
  void RegisterClient();
  // The machine_name of the first known device with `identity`, or nothing.
  std::optional<std::string> GetTivoName(const std::string& identity);
  // Appends a copy of `device` to the known devices (once per identity) and marks the
  // preferences changed so it is stored at exit.
  void AddTivoDevice(const TivoDevice& device);
  // Reads the QueryContainer parameters and routes to the root container or the
  // provider that claims the container.
  void QueryContainer(const std::vector<std::string>& parameters);
  // Writes the root container listing: the photos and music containers.
  void RootContainer();

  // HttpDelegate: sends in pieces of at most 8192 bytes.
  bool WriteData(const void* bytes, int count) override;
  int Socket() const override { return clientSock; }

  // Reads one line into `buffer` (zero-filled, CR bytes dropped, without its LF), at most
  // size-1 bytes of it.
  void ReadLine(char* buffer, int size);
  // The value of the first request header named exactly `name`, or nothing.
  std::optional<std::string> GetHeader(const std::string& name) const;

  const std::optional<std::string>& GetCommand() const { return cmd; }
  const std::optional<std::string>& GetURI() const { return uri; }
  const std::optional<std::string>& GetVersion() const { return version; }
  const std::vector<std::string>& GetHeaderNames() const { return headerNames; }
  const std::vector<std::string>& GetHeaderValues() const { return headerValues; }

 private:
  void CloseConnection();
  // Writes `reply`, ends the sending side, and reads what is left of the request.
  void RefuseWith(std::string_view reply);
  // One byte of the request, from a buffer refilled by recv: 1, 0 at the end of the
  // stream, or -1 on an error (errno set). Only the head is ever read, so reading ahead
  // takes nothing from anyone.
  ssize_t ReceiveByte(char* byte);
  // recv from the client, waiting at most the idle limit.
  ssize_t Receive(void* into, size_t size);

  int clientSock = -1;
  std::optional<sockaddr_in> peer_;
  Beacon* beacon = nullptr;
  std::optional<std::string> cmd;
  std::optional<std::string> uri;
  std::optional<std::string> version;
  std::optional<std::string> address;
  std::vector<std::string> headerNames;
  std::vector<std::string> headerValues;
  TervanePrefs* prefs = nullptr;
  std::shared_ptr<const ContentProviders> providers;

  // Request-head bounds.
  std::chrono::milliseconds idleLimit_ = kIdleLimit;
  std::chrono::milliseconds sendStallLimit_ = kSendStallLimit;
  bool idleLimitSet_ = false;              // on the socket, once a read had to wait
  size_t lineBytes_ = 0;                   // bytes of the physical line read so far
  bool lineContinues_ = false;             // the last ReadLine stopped at a full buffer
  std::optional<std::string> dropReason_;  // set when the head broke a bound or timed out
  bool requestLineTooLong_ = false;
  char received_[4096];
  size_t receivedLength_ = 0;
  size_t receivedPosition_ = 0;
  std::shared_ptr<ConnectionLimit> connectionLimit_;
  uint64_t connectionTicket_ = 0;
};
