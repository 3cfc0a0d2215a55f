// A TiVo's whole Now Playing list read from the fake TiVo: every page, the key pinned from
// the first page on, and each way the list can fail to be read.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/FakeTivo.h"
#include "tests/support/LogCapture.h"
#include "transfers/NowPlayingList.h"

namespace {

constexpr const char* kMak = "0987654321";

TEST(NowPlayingListTest, EveryPageIsReadInOrder) {
  // 120 recordings: three pages of at most 50.
  testing_support::FakeTivo tivo(kMak, 120, 1000);
  TivoAccess access{"127.0.0.1", kMak, std::nullopt, std::stoi(tivo.httpsPort())};
  NowPlayingRead read = NowPlayingList::Read(access);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.recordings.size(), 120u);
  for (size_t i = 0; i < read.recordings.size(); ++i) {
    EXPECT_EQ(read.recordings[i].title, "Show " + std::to_string(i));
    EXPECT_EQ(read.recordings[i].programId, "EP" + std::string(8 - std::to_string(i).size(), '0') + std::to_string(i));
  }
  EXPECT_TRUE(read.serverKey.starts_with("sha256//"));
  EXPECT_GT(read.readAt, 0);
  EXPECT_EQ(tivo.Requests(), 6u);  // each page asked without and then with its digest
}

TEST(NowPlayingListTest, WhatKeepsAListFromBeingReadIsToldAndNoRecordingIsKept) {
  testing_support::LogCapture log;
  testing_support::FakeTivo tivo(kMak, 3, 1000);
  const int port = std::stoi(tivo.httpsPort());
  const std::string key = NowPlayingList::Read({"127.0.0.1", kMak, std::nullopt, port}).serverKey;
  struct Case {
    const char* name;
    TivoAccess access;
    os::net::FetchFailure failure;
    const char* error;
  };
  const Case cases[] = {
      {"a wrong MAK",
       {"127.0.0.1", "1111111111", key, port},
       os::net::FetchFailure::kUnauthorized,
       "it refused the Media Access Key"},
      {"another key",
       {"127.0.0.1", kMak, "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", port},
       os::net::FetchFailure::kKeyChanged,
       "its certificate is not the one it showed before"},
      {"an address with a path in it",
       {"127.0.0.1/evil?", kMak, key, port},
       os::net::FetchFailure::kOther,
       "its address is not one a TiVo has"},
      {"an address with credentials in it",
       {"user@127.0.0.1", kMak, key, port},
       os::net::FetchFailure::kOther,
       "its address is not one a TiVo has"},
  };
  for (const Case& c : cases) {
    NowPlayingRead read = NowPlayingList::Read(c.access);
    EXPECT_EQ(read.failure, c.failure) << c.name;
    EXPECT_EQ(read.error, c.error) << c.name;
    EXPECT_TRUE(read.recordings.empty()) << c.name;
  }
  EXPECT_FALSE(log.Contains(kMak));
  tivo.Stop();
  NowPlayingRead off = NowPlayingList::Read({"127.0.0.1", kMak, key, port});
  EXPECT_EQ(off.failure, os::net::FetchFailure::kUnreachable) << off.error;
}

}  // namespace
