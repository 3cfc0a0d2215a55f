#include "transfers/NowPlayingList.h"

#include <cstdio>

#include "os/clock/clock.h"

namespace {

constexpr int kPageItems = 50;

}  // namespace

std::string RecordingId(const Recording& recording) {
  const std::string& url = recording.contentUrl;
  for (size_t at = url.find("id="); at != std::string::npos; at = url.find("id=", at + 1)) {
    if (at == 0 || (url[at - 1] != '?' && url[at - 1] != '&')) continue;
    const size_t end = url.find('&', at);
    std::string id = url.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
    if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) return id;
  }
  char captured[24];
  std::snprintf(captured, sizeof captured, "%llx", static_cast<unsigned long long>(recording.captured));
  return recording.programId + "-" + captured;
}

bool NowPlayingList::IsPlainAddress(const std::string& address) {
  if (address.empty() || address.size() > 253) return false;
  for (char c : address) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!plain) return false;
  }
  return address.front() != '-' && address.front() != '.';
}

NowPlayingRead NowPlayingList::Read(const TivoAccess& tivo) {
  NowPlayingRead read;
  if (!IsPlainAddress(tivo.address)) {
    read.failure = os::net::FetchFailure::kOther;
    read.error = "its address is not one a TiVo has";
    return read;
  }
  os::net::FetchRequest request;
  request.user = "tivo";
  request.password = tivo.mak;
  request.pinnedKey = tivo.pinnedKey;
  const std::string base = "https://" + tivo.address +
                           (tivo.httpsPort == 443 ? "" : ":" + std::to_string(tivo.httpsPort)) +
                           "/TiVoConnect?Command=QueryContainer&Container=%2FNowPlaying&Recurse=Yes&ItemCount=" +
                           std::to_string(kPageItems) + "&AnchorOffset=";
  for (size_t pages = 0; pages < kMostPages; ++pages) {
    request.url = base + std::to_string(read.recordings.size());
    os::net::FetchResult fetched = os::net::FetchWhole(request, kMostPageBytes);
    if (read.serverKey.empty()) read.serverKey = fetched.serverKey;
    // Once its key is known, every later page must come from the same TiVo.
    if (!request.pinnedKey && !fetched.serverKey.empty()) request.pinnedKey = fetched.serverKey;
    if (fetched.failure == os::net::FetchFailure::kNone && fetched.status != 200) {
      fetched.failure = os::net::FetchFailure::kOther;
      fetched.why = "it answered " + std::to_string(fetched.status);
    }
    if (fetched.failure != os::net::FetchFailure::kNone) {
      read.failure = fetched.failure;
      read.error = fetched.why;
      read.recordings.clear();
      return read;
    }
    std::string why;
    std::optional<NowPlayingPage> page = ParseNowPlaying(fetched.body, &why);
    if (!page) {
      read.failure = os::net::FetchFailure::kOther;
      read.error = "its list cannot be read: " + why;
      read.recordings.clear();
      return read;
    }
    const bool empty = page->itemCount <= 0 && page->recordings.empty();
    for (Recording& recording : page->recordings) read.recordings.push_back(std::move(recording));
    if (empty || read.recordings.size() >= static_cast<size_t>(page->totalItems)) break;
  }
  read.readAt = os::Now();
  return read;
}
