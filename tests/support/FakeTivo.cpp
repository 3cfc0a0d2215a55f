#include "tests/support/FakeTivo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>

namespace testing_support {

FakeTivo::FakeTivo(const std::string& mak, int recordings, int contentBytes, std::vector<std::string> extra) {
  char pattern[] = "/tmp/tervane-fake-tivo-XXXXXX";
  folder_ = mkdtemp(pattern);
  std::vector<std::string> args{std::string(TERVANE_FAKE_TIVO),
                                "--dir",
                                folder_,
                                "--mak",
                                mak,
                                "--recordings",
                                std::to_string(recordings),
                                "--content-bytes",
                                std::to_string(contentBytes)};
  args.insert(args.end(), extra.begin(), extra.end());
  process_ = std::make_unique<TervaneProcess>("/usr/bin/python3", args);
  EXPECT_TRUE(process_->WaitForLog("ready https=")) << process_->Log();
  std::smatch ports;
  const std::string log = process_->Log();
  if (std::regex_search(log, ports, std::regex("ready https=([0-9]+) http=([0-9]+)"))) {
    https_ = ports[1];
    http_ = ports[2];
  }
}

FakeTivo::~FakeTivo() {
  process_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

size_t FakeTivo::Requests() const {
  if (!process_) return 0;
  const std::string log = process_->Log();
  size_t count = 0;
  for (size_t at = log.find("request "); at != std::string::npos; at = log.find("request ", at + 1)) ++count;
  return count;
}

}  // namespace testing_support
