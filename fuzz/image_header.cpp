// A picture file in the camera folder as the media layer opens it: its header (format, size,
// orientation), and for a small picture the decode fitted to a thumbnail, and drawn and
// encoded without the imaging module.
#include "fuzz/FuzzSupport.h"
#include "media/imaging/imaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::QuietLog();
  fuzz_support::UseTemporaryDeviceRoot();
  const std::string path = "/var/mobile/Media/DCIM/FUZZ.JPG";
  fuzz_support::WritePhoneFile(path, fuzz_support::Bytes(data, size));
  auto file = media::imaging::ImageFile::Open(path);
  if (!file) return 0;
  if (file->width() <= 0 || file->height() <= 0) __builtin_trap();
  if (static_cast<double>(file->width()) * file->height() <= 1'000'000) {
    file->LoadFitted(32, 32);
    std::string jpeg;
    file->RenderJPEG(32, 32, media::imaging::Turn::Clockwise, 0.5f, jpeg);
  }
  return 0;
}
