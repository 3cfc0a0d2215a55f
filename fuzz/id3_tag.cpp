// The ID3v2 tag at the start of a downloaded MP3, as the downloads catalogue reads it.
#include "fuzz/FuzzSupport.h"
#include "music/ID3TagReader.h"
#include "music/MusicFileEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::QuietLog();
  fuzz_support::UseTemporaryDeviceRoot();
  const std::string path = "/var/mobile/Library/Downloads/fuzz.mp3";
  fuzz_support::WritePhoneFile(path, fuzz_support::Bytes(data, size));
  MusicFileEntry entry;
  entry.path = path;
  ReadID3Tag(entry);
  return 0;
}
