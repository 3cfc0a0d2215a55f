// Where the bytes of a reply's body go as they are made: one connection, or a buffer in
// tests and benchmarks.
#pragma once

#include <string_view>

class ReplySink {
 public:
  virtual ~ReplySink() = default;

  // Takes all of `bytes`. False, with an error line, when they could not be sent; the
  // maker of the body stops then.
  virtual bool Write(std::string_view bytes) = 0;
};
