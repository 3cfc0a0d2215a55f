// An HttpDelegate that keeps everything written to it, for byte-exact reply tests of
// the providers without a connection. It can be told to fail writes from a given one on.
#pragma once

#include <string>

#include "tivo/HttpDelegate.h"

namespace testing_support {

class CapturingDelegate : public HttpDelegate {
 public:
  bool WriteData(const void* bytes, int count) override {
    ++writes;
    if (failFromWrite > 0 && writes >= failFromWrite) return false;
    if (count > 0) written.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    return true;
  }

  std::string written;    // every byte written, in order
  int writes = 0;         // WriteData calls so far
  int failFromWrite = 0;  // when > 0, this call and later ones fail
};

}  // namespace testing_support
