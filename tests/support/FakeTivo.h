// The fake TiVo of the tests (tests/support/fake_tivo.py) in a child process: its Now
// Playing list over HTTPS and its recordings over HTTP, on ports of its own choosing, with
// the lines it writes for each request it sees.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TervaneProcess.h"

namespace testing_support {

class FakeTivo {
 public:
  // Started with the MAK `mak`, `recordings` recordings of `contentBytes` bytes each;
  // `extra` goes on its command line. Fails the test when it does not start.
  FakeTivo(const std::string& mak, int recordings, int contentBytes, std::vector<std::string> extra = {});
  ~FakeTivo();
  FakeTivo(const FakeTivo&) = delete;
  FakeTivo& operator=(const FakeTivo&) = delete;

  const std::string& httpsPort() const { return https_; }
  const std::string& httpPort() const { return http_; }
  // The requests it has seen so far.
  size_t Requests() const;
  // Ends it; its ports are free afterwards.
  void Stop() { process_.reset(); }

 private:
  std::string folder_;
  std::unique_ptr<TervaneProcess> process_;
  std::string https_, http_;
};

}  // namespace testing_support
