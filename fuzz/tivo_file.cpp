// A .TiVo file as it arrives from a TiVo (or anything pretending to be one): whatever the
// bytes, a plain recording or a reason, never more out than came in, memory bounded.
#include "fuzz/FuzzSupport.h"
#include "media/tivo/TivoDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t out = 0;
  media::tivo::TivoDecoder decoder("9876543210", [&](std::span<const uint8_t> bytes) {
    out += bytes.size();
    return true;
  });
  const size_t half = size / 2;
  bool going = decoder.Feed({data, half}) && decoder.Feed({data + half, size - half});
  going = going && decoder.Finish();
  if (!going && decoder.error().empty()) __builtin_trap();
  if (out > size) __builtin_trap();
  return 0;
}
