// A TiVo's whole Now Playing list, read page by page (50 recordings a page, as TiVos
// serve them) over HTTPS with its Media Access Key, the TiVo's key pinned once known.
// Blocking: runs on the caller's thread, each fetch bounded in time and size.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "os/net/TivoFetch.h"
#include "tivo/NowPlaying.h"

// How to reach one TiVo.
struct TivoAccess {
  std::string address;  // dotted IPv4 or a host name
  std::string mak;      // never logged
  // The TiVo's key as first seen; nothing before the first contact.
  std::optional<std::string> pinnedKey;
  int httpsPort = 443;
};

struct NowPlayingRead {
  std::vector<Recording> recordings;
  os::net::FetchFailure failure = os::net::FetchFailure::kNone;
  std::string error;      // why the list could not be read, in words; empty when it was
  std::string serverKey;  // the key the TiVo showed
  std::time_t readAt = 0;
};

// How a recording is named to the screen and to scripts: the TiVo's own number for it (the
// "id" of its content URL), else its program id and capture date.
std::string RecordingId(const Recording& recording);

class NowPlayingList {
 public:
  // Pages of a list, at most: a TiVo holds some thousands of recordings, not millions.
  static constexpr size_t kMostPages = 400;
  static constexpr size_t kMostPageBytes = size_t{4} << 20;

  // Every recording of the TiVo's list, or what kept it from being read.
  static NowPlayingRead Read(const TivoAccess& tivo);
  // Whether `address` can stand in a URL as it is: an IPv4 address or a host name.
  static bool IsPlainAddress(const std::string& address);
};
