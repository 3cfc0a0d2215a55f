// A Now Playing page as a TiVo (or anything pretending to be one) sends it: whatever the
// bytes, a page or a reason, bounded in what it keeps.
#include "fuzz/FuzzSupport.h"
#include "tivo/NowPlaying.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  std::optional<NowPlayingPage> page = ParseNowPlaying(fuzz_support::Bytes(data, size), &error);
  if (!page && error.empty()) __builtin_trap();
  if (page) {
    if (page->totalItems < 0 || page->itemCount < 0 || page->recordings.size() > size) __builtin_trap();
    for (const Recording& recording : page->recordings) {
      if (recording.title.size() > 4096 || recording.description.size() > 4096 || recording.contentUrl.empty() ||
          recording.sourceBytes < 0 || recording.durationMs < 0)
        __builtin_trap();
    }
  }
  return 0;
}
