#include "http/TiVoHTTPHandler.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "discovery/Beacon.h"
#include "platform/clock/clock.h"
#include "platform/log/LineLimit.h"
#include "platform/log/log.h"
#include "prefs/TervanePrefs.h"
#include "prefs/TivoDevice.h"
#include "tivo/ContainerQuery.h"
#include "tivo/TextCodecs.h"

using platform::Level;
using platform::Log;

namespace {

constexpr int kRequestBufferSize = 1024;  // a header line; longer ones continue
// The request line is read whole up to kMaxLineBytes; one byte more tells it is longer.
constexpr int kRequestLineBufferSize = static_cast<int>(TiVoHTTPHandler::kMaxLineBytes) + 2;
// After refusing a request, at most this much of the rest of it is read and dropped.
constexpr size_t kMaxDrainBytes = size_t{1} << 20;
constexpr int kMaxSendPiece = 8192;

// A peer making up identities would write one of these per request.
platform::LineLimit strangerLine;

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The root document, which changes only with the two names: each thread keeps the last
// one it built.
const std::string& RootDocument(const std::string& photosName, const std::string& musicName) {
  struct Built {
    std::string photosName;
    std::string musicName;
    std::string text;
  };
  thread_local Built built;
  if (!built.text.empty() && built.photosName == photosName && built.musicName == musicName) return built.text;
  built.photosName = photosName;
  built.musicName = musicName;
  std::string& reply = built.text;
  reply.clear();
  // Names are escaped for XML (numeric references for anything outside printable
  // ASCII), so any name gives a well-formed document in the declared encoding.
  reply += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n";
  reply += "<TiVoContainer>\r\n";
  reply += "    <Details>\r\n";
  reply += "        <Title>localhost</Title>\r\n";
  reply += "        <ContentType>x-container/tivo-server</ContentType>\r\n";
  reply += "        <SourceFormat>x-container/folder</SourceFormat>\r\n";
  reply += "        <TotalItems>2</TotalItems>\r\n";
  reply += "    </Details>\r\n";
  reply += "\r\n";
  struct Shared {
    const std::string& name;
    const char* contentType;
  };
  for (const Shared& item :
       {Shared{photosName, "x-container/tivo-photos"}, Shared{musicName, "x-container/tivo-music"}}) {
    reply += "    <Item>\r\n";
    reply += "        <Details>\r\n";
    reply += "            <Title>" + xmlTitle(item.name) + "</Title>\r\n";
    reply += std::string("            <ContentType>") + item.contentType + "</ContentType>\r\n";
    reply += "            <SourceFormat>x-container/folder</SourceFormat>\r\n";
    reply += "        </Details>\r\n";
    reply += "        <Links>\r\n";
    reply += "            <Content>\r\n";
    reply += "                <Url>/TiVoConnect?Command=QueryContainer&amp;Container=" + queryValueEncode(item.name) +
             "</Url>\r\n";
    reply += std::string("                <ContentType>") + item.contentType + "</ContentType>\r\n";
    reply += "            </Content>\r\n";
    reply += "        </Links>\r\n";
    reply += "    </Item>\r\n";
  }
  reply += "\r\n";
  reply += "    <ItemStart>0</ItemStart>\r\n";
  reply += "    <ItemCount>2</ItemCount>\r\n";
  reply += "</TiVoContainer>\r\n";
  return reply;
}

struct timeval TimeValueOf(std::chrono::milliseconds span) {
  struct timeval value {};
  value.tv_sec = static_cast<time_t>(span.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((span.count() % 1000) * 1000);
  return value;
}

}  // namespace

TiVoHTTPHandler::~TiVoHTTPHandler() { CloseConnection(); }

void TiVoHTTPHandler::setTervanePrefs(TervanePrefs* value) { prefs = value; }

void TiVoHTTPHandler::CloseConnection() {
  // Released first: once closed, the descriptor's number may be another file's.
  if (connectionLimit_) connectionLimit_->Release(connectionTicket_);
  if (clientSock >= 0) {
    close(clientSock);
    clientSock = -1;
  }
}

void TiVoHTTPHandler::ProcessRequest() {
  Log(Level::Debug, "ProcessRequest, worker thread has been started.");

  struct sockaddr_in peer = peer_.value_or(sockaddr_in{});
  int rc = 0;
  if (!peer_) {
    socklen_t length = sizeof peer;
    rc = getpeername(clientSock, reinterpret_cast<struct sockaddr*>(&peer), &length);
  }
  if (rc == 0 && peer.sin_family == AF_INET) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    address = text;
    Log(Level::Info, "Client connected from %s", text);
  } else {
    Log(Level::Info, "Unknown client connected, rc = [%d].", rc);
  }

  ParseRequest();
  if (connectionLimit_) connectionLimit_->HeadDone(connectionTicket_);
  // Every send of the reply, sendfile included, gives up once the peer has taken nothing
  // for the stall limit.
  const struct timeval stall = TimeValueOf(sendStallLimit_);
  setsockopt(clientSock, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
  if (requestLineTooLong_) {
    Log(Level::Error, "Request from %s refused: request line longer than %zu bytes", address.value_or("").c_str(),
        kMaxLineBytes);
    RefuseWith("HTTP/1.0 414 Request-URI Too Long\r\n\r\n");
  } else if (dropReason_) {
    Log(Level::Error, "Request from %s dropped: %s", address.value_or("").c_str(), dropReason_->c_str());
  } else if (cmd == "GET") {
    doGET();
  }
  CloseConnection();
}

void TiVoHTTPHandler::ReadLine(char* buffer, int size) {
  if (size <= 0) return;
  buffer[0] = '\0';
  if (!lineContinues_) lineBytes_ = 0;
  lineContinues_ = false;
  if (dropReason_ || clientSock < 0) return;

  int stored = 0;
  char byte = 0;
  ssize_t received = ReceiveByte(&byte);
  while (received == 1 && byte != '\n' && stored < size - 1) {
    if (byte != '\r') buffer[stored++] = byte;
    received = ReceiveByte(&byte);
  }
  buffer[stored] = '\0';
  if (received < 0) {
    dropReason_ = errno == EAGAIN || errno == EWOULDBLOCK ? "idle too long" : std::system_category().message(errno);
    return;
  }
  if (received == 1 && byte != '\n' && stored == size - 1) {
    // The byte after a full buffer is consumed and lost; the rest of the line follows.
    lineContinues_ = true;
  }
  lineBytes_ += static_cast<size_t>(stored) + (lineContinues_ ? 1 : 0);
  if (lineBytes_ > kMaxLineBytes) dropReason_ = "line too long";
}

ssize_t TiVoHTTPHandler::ReceiveByte(char* byte) {
  if (receivedPosition_ == receivedLength_) {
    ssize_t count = Receive(received_, sizeof received_);
    if (count <= 0) return count;
    receivedLength_ = static_cast<size_t>(count);
    receivedPosition_ = 0;
  }
  *byte = received_[receivedPosition_++];
  return 1;
}

ssize_t TiVoHTTPHandler::Receive(void* into, size_t size) {
  for (;;) {
    const ssize_t count = recv(clientSock, into, size, idleLimitSet_ ? 0 : MSG_DONTWAIT);
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    if (idleLimitSet_ || (errno != EAGAIN && errno != EWOULDBLOCK)) return count;
    if (connectionLimit_ && connectionLimit_->active() == 1) {
      // A lone client's request is mostly a few microseconds behind its connection. With
      // nothing else to serve, watching for it that long costs less than going to sleep
      // and being woken, which is most of what a request costs a quiet server.
      const auto until = std::chrono::steady_clock::now() + kBriefWait;
      do {
        const ssize_t early = recv(clientSock, into, size, MSG_DONTWAIT);
        if (early >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return early;
      } while (std::chrono::steady_clock::now() < until);
    }
    // A request has mostly arrived by the time it is accepted: the idle limit is set
    // only once a read has to wait.
    const struct timeval idle = TimeValueOf(idleLimit_);
    setsockopt(clientSock, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    idleLimitSet_ = true;
  }
}

void TiVoHTTPHandler::RefuseWith(std::string_view reply) {
  WriteString(reply);
  // The rest of the request is read before the close, so the peer gets the reply rather
  // than a reset for data it sent and nobody read.
  shutdown(clientSock, SHUT_WR);
  char discard[4096];
  size_t drained = 0;
  ssize_t count;
  while (drained < kMaxDrainBytes && (count = Receive(discard, sizeof discard)) > 0) {
    drained += static_cast<size_t>(count);
  }
}

void TiVoHTTPHandler::ParseRequest() {
  std::string line;
  {
    char requestLine[kRequestLineBufferSize];
    ReadLine(requestLine, kRequestLineBufferSize);
    requestLineTooLong_ = dropReason_ == "line too long";
    line = requestLine;
  }
  char buffer[kRequestBufferSize];
  if (!requestLineTooLong_ && StartsWith(line, "GET ")) {
    size_t targetEnd = line.find(' ', 4);
    cmd = line.substr(0, 3);
    uri = line.substr(4, targetEnd == std::string::npos ? targetEnd : targetEnd - 4);
    version = targetEnd == std::string::npos ? std::string() : line.substr(targetEnd + 1);
    Log(Level::Info, "%s - %s %s", address.value_or("").c_str(), cmd->c_str(), uri->c_str());
  }

  headerNames.clear();
  headerValues.clear();
  headerNames.reserve(10);
  headerValues.reserve(10);
  for (int lines = 0; !dropReason_; ++lines) {
    if (lines == kMaxHeaderLines) {
      dropReason_ = "too many header lines";
      break;
    }
    ReadLine(buffer, sizeof buffer);
    std::string header(buffer);
    if (header.empty()) break;
    size_t colon = header.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    headerNames.push_back(header.substr(0, colon));
    headerValues.push_back(colon + 2 <= header.size() ? header.substr(colon + 2) : std::string());
  }
}

std::optional<std::string> TiVoHTTPHandler::GetHeader(const std::string& name) const {
  for (size_t i = 0; i < headerNames.size(); ++i) {
    if (headerNames[i] == name) {
      if (i < headerValues.size()) return headerValues[i];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool TiVoHTTPHandler::WriteData(const void* bytes, int count) {
  const char* position = static_cast<const char*>(bytes);
  int remaining = count;
  while (remaining > 0) {
    ssize_t sent = send(clientSock, position, static_cast<size_t>(std::min(remaining, kMaxSendPiece)), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Log(Level::Error, "%s took nothing for %.1f s; its reply is given up", address.value_or("A client").c_str(),
          std::chrono::duration<double>(sendStallLimit_).count());
      return false;
    }
    if (sent < 0) {
      Log(Level::Error, "Error sending bytes (%d of %d left), errno = %d", remaining, count, errno);
      return false;
    }
    remaining -= static_cast<int>(sent);
    position += sent;
  }
  return remaining <= 0;
}

void TiVoHTTPHandler::RegisterClient() {
  std::optional<std::string> identity = GetHeader("TiVo_TCD_ID");
  if (!identity) identity = GetHeader("tsn");
  if (!identity) {
    Log(Level::Debug, "got a nil identity");
    return;
  }
  // Nothing a peer sends may grow the known devices without bound or put separators
  // into the stored list: an identity of another form is served but never recorded.
  if (!TervanePrefs::IsPlausibleIdentity(*identity)) {
    Log(Level::Error, "Ignoring a client identity of an unexpected form (%zu bytes)", identity->size());
    return;
  }
  std::optional<std::string> name = GetTivoName(*identity);
  if (address && !name) {
    // The exchange runs outside the preferences' lock: it can take seconds.
    bool skipped = false;
    TivoDeviceRef device = beacon ? beacon->GetTivoDevice(*address, &skipped) : nullptr;
    // One under way, or one that failed a moment ago: nothing to do or tell now.
    if (skipped) return;
    // Recorded only as what it says it is when asked: a peer cannot make up identities
    // in its requests and have each remembered.
    if (device && !TervanePrefs::IsSameIdentity(device->identity.value_or(""), *identity)) {
      strangerLine.Log(Level::Error, "Not recording the client at %s: it calls itself %s, its beacon %s",
                       address->c_str(), identity->c_str(), device->identity.value_or("nothing").c_str());
      return;
    }
    if (device) {
      device->identity = *identity;
      device->address = *address;
      name = device->machine_name;
      AddTivoDevice(*device);
      Log(Level::Debug, "Successful connection with %s (%s), identity %s", name.value_or("").c_str(), address->c_str(),
          identity->c_str());
    }
  }
  if (!address || !name) Log(Level::Error, "doGET could not exchange beacons.");
}

std::optional<std::string> TiVoHTTPHandler::GetTivoName(const std::string& identity) {
  if (!prefs) return std::nullopt;
  std::optional<TivoDevice> known = prefs->SeeTivo(identity);
  if (!known) return std::nullopt;
  return known->machine_name;
}

void TiVoHTTPHandler::AddTivoDevice(const TivoDevice& device) {
  if (!prefs) return;
  Log(Level::Info, "adding tivo (%s) with identity %s", device.machine_name.value_or("").c_str(),
      device.identity.value_or("").c_str());
  // Two first requests of a new TiVo may both have run the exchange; one entry is kept.
  prefs->AddNewTivoDevice(device);
}

void TiVoHTTPHandler::doGET() {
  Reply();
  // After the reply, which a new TiVo's beacon exchange (seconds, when it answers
  // slowly or not at all) must not hold up.
  RegisterClient();
}

void TiVoHTTPHandler::Reply() {
  const std::string& target = *uri;
  std::string path = target.substr(0, target.find('?'));
  std::vector<std::string> parameters = QueryParameters(target);

  const ContentProvider* provider = providers ? providers->Find(path) : nullptr;
  if (provider) {
    provider->SendFile(path, FileQuery::FromParameters(parameters), *this);
    CloseConnection();
    return;
  }

  if (!StartsWith(target, "/TiVoConnect")) {
    Log(Level::Debug, "Not a TiVoConnect command.");
    WriteString("HTTP/1.0 200 OK\n");
    WriteString("Content-Type: text/html\n");
    WriteString("\n");
    WriteString("<html><h1>TiVoConnect for the iPhone</h1></html>\n");
    CloseConnection();
    return;
  }

  std::string command = parameters.empty() ? std::string() : parameters.front();
  if (command == "Command=QueryContainer") {
    Log(Level::Debug, "Received QueryContainer command.");
    QueryContainer(parameters);
    CloseConnection();
    return;
  }
  if (command == "Command=QueryItem") Log(Level::Debug, "Received QueryItem command.");
  if (command == "Command=FlushServer") Log(Level::Debug, "Received FlushServer command.");
  Log(Level::Info, "Unsupported command: %s.", command.c_str());
  WriteString("HTTP/1.0 404 Not Found\r\n");
  WriteString("Content-Type: text/html\r\n");
  WriteString("\r\n");
  WriteString("<html><h1>TiVoConnect Unsupported Command</h1></html>\r\n");
  CloseConnection();
}

void TiVoHTTPHandler::QueryContainer(const std::vector<std::string>& parameters) {
  const ContainerQuery query = ContainerQuery::FromParameters(parameters);
  const ContentProvider* provider = providers && query.container ? providers->Find(*query.container) : nullptr;
  if (query.container == "%2F") {
    RootContainer();
  } else if (provider) {
    provider->QueryContainer(query, *this);
  } else if (query.container == "Video") {
    // A TiVo asks for video too; this server has none and stays silent.
  } else {
    WriteString("HTTP/1.0 404 Not Found\r\n");
    WriteString("Server: Tervane/1.2\r\n");
    WriteString("\r\n");
    Log(Level::Error, "QueryContainer for an unknown Container: %s", query.container.value_or("").c_str());
  }
}

void TiVoHTTPHandler::RootContainer() {
  Log(Level::Debug, "RootContainer, processing root container request.");
  std::string date = "Date: " + platform::LocalDateTimeText(platform::Now()) + "\r\n";
  const std::string& reply = RootDocument(prefs ? prefs->GetPhotosContainer() : std::string(),
                                          prefs ? prefs->GetMusicContainer() : std::string());
  // The length lets a client take the reply as soon as it is in, not only at the close.
  WriteString("HTTP/1.0 200 OK\r\nServer: Tervane/1.2\r\n" + date + "Content-Length: " + std::to_string(reply.size()) +
              "\r\n\r\n" + reply);
}
