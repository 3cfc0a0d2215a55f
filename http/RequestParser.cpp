#include "http/RequestParser.h"

size_t RequestParser::Feed(std::string_view bytes) {
  size_t used = 0;
  while (state_ == State::kReading && used < bytes.size()) {
    const char byte = bytes[used++];
    if (byte == '\n') {
      TakeLine();
      continue;
    }
    if (byte == '\r') continue;
    if (++lineBytes_ > kMaxLineBytes) {
      if (requestLineSeen_) {
        state_ = State::kBroken;
        problem_ = "line too long";
      } else {
        state_ = State::kRequestTooLong;
      }
      break;
    }
    if (byte == '\0') cut_ = true;
    if (!cut_) line_ += byte;
  }
  return used;
}

void RequestParser::Finish() {
  if (state_ != State::kReading) return;
  if (lineBytes_ > 0) TakeLine();
  if (state_ == State::kReading) state_ = State::kDone;
}

void RequestParser::TakeLine() {
  Take(line_);
  line_.clear();
  lineBytes_ = 0;
  cut_ = false;
}

void RequestParser::Take(const std::string& line) {
  if (!requestLineSeen_) {
    requestLineSeen_ = true;
    // Only a GET is answered: its target runs to the next space, the version after it.
    if (line.starts_with("GET ")) {
      const size_t targetEnd = line.find(' ', 4);
      request_.method = "GET";
      request_.target = line.substr(4, targetEnd == std::string::npos ? targetEnd : targetEnd - 4);
      request_.version = targetEnd == std::string::npos ? std::string() : line.substr(targetEnd + 1);
    }
    return;
  }
  if (line.empty()) {
    state_ = State::kDone;
    return;
  }
  if (++headerLines_ > kMaxHeaderLines) {
    state_ = State::kBroken;
    problem_ = "too many header lines";
    return;
  }
  // A line without a name is no header; it is passed over.
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return;
  const size_t value = line.find_first_not_of(" \t", colon + 1);
  request_.headers.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
}
