// Sends a reply value over one connected socket: bytes held whole leave with their head in
// one call, a file range goes with sendfile(2) (the head held back to leave in the same
// segment as the file's first bytes), and a body made as it is sent is written through
// this sink in pieces.
//
// Every send gives up once the peer has taken nothing for the socket's send timeout (set
// by the connection), with a line in the log.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tivo/Reply.h"

class ReplyWriter final : public ReplySink {
 public:
  // `peer` names the client in log lines; `stallLimit` is the send timeout it was given.
  ReplyWriter(int socket, std::string peer, std::chrono::milliseconds stallLimit)
      : socket_(socket), peer_(std::move(peer)), stallLimit_(stallLimit) {}

  // True when all of it was sent.
  bool Send(Reply& reply);
  // ReplySink: sends in pieces of at most 8192 bytes.
  bool Write(std::string_view bytes) override;

 private:
  // `head` then `bytes`, gathered into as few sends as the socket takes.
  bool SendGathered(std::string_view head, std::string_view bytes);
  // Says why a send failed; false.
  bool Failed(int error) const;

  int socket_;
  std::string peer_;
  std::chrono::milliseconds stallLimit_;
};
