// Reads a request head from bytes, without touching a connection: bytes in, a request or
// a bounded error out. Lines end at LF; CR bytes are dropped wherever they stand, and a
// line ends at a zero byte (what follows it on that line is dropped). The end of the
// stream ends the head too, so a client that closes its side after the request line is
// answered.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/HttpRequest.h"

class RequestParser {
 public:
  // A line longer than this, or more header lines, and the head is refused. A request
  // line longer than this is answered 414; a header line, and the request is dropped.
  static constexpr size_t kMaxLineBytes = 8192;
  static constexpr int kMaxHeaderLines = 100;

  enum class State {
    kReading,         // more bytes needed
    kDone,            // request() holds the head
    kRequestTooLong,  // the request line broke the bound: answer 414
    kBroken,          // a header bound was broken: drop it unanswered (problem() says how)
  };

  // Takes bytes that follow the ones before; returns how many of them belong to the head
  // (the rest follow it). Once the state is no longer kReading, takes nothing more.
  size_t Feed(std::string_view bytes);
  // The peer ended the stream.
  void Finish();

  State state() const { return state_; }
  const HttpRequest& request() const { return request_; }
  std::string_view problem() const { return problem_; }

 private:
  // The line read so far is complete (its LF came, or the stream ended).
  void TakeLine();
  // A complete line, without its LF.
  void Take(const std::string& line);

  State state_ = State::kReading;
  HttpRequest request_;
  std::string line_;      // the line being read, CRs dropped, cut at a zero byte
  size_t lineBytes_ = 0;  // bytes of the physical line so far, CRs not counted
  bool cut_ = false;      // a zero byte was seen on this line
  bool requestLineSeen_ = false;
  int headerLines_ = 0;
  const char* problem_ = "";
};
